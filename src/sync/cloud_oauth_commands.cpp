/*
 * Provides the commands that sign in to the cloud through Google and remove the stored session. A
 * sign-in checks the endpoint and client id, obtains a code through the browser, and posts it with
 * its verifier to the endpoint, whose successful answer goes back to the caller unparsed. It
 * blocks, so its command runs it on a thread of its own and answers from there; the removal
 * answers from the store's callback.
 */
#include "sync/cloud_oauth_commands.h"

#include <fmt/format.h>

#include "app/secret_store.h"
#include "common/http_status.h"
#include "common/json.h"
#include <algorithm>
#include "sync/cloud_oauth.h"

namespace corvane::sync {
namespace {

constexpr std::string_view kEndpointRefused = "Cloud endpoint must use HTTPS (or localhost during development)";
constexpr std::string_view kNotSetUp = "Google sign-in is not set up in this build";
constexpr std::string_view kExchangePath = "/v1/auth/google/exchange";
constexpr std::string_view kHttpsPrefix = "https://";
constexpr std::string_view kLocalhostPrefix = "http://localhost";
constexpr long kFirstSuccess = 200;
constexpr long kLastSuccess = 299;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The host part of "http://{authority}" must be exactly "localhost", with an
// optional port and no user info.
bool is_plain_localhost(std::string_view url) {
  std::string_view authority = url.substr(std::string_view("http://").size());
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // Text before an "@" is user info; the host comes after it.
  if (authority.find('@') != std::string_view::npos) {
    return false;
  }
  const auto colon = authority.find(':');
  if (authority.substr(0, colon) != "localhost") {
    return false;
  }
  if (colon == std::string_view::npos) {
    return true;
  }
  const std::string_view port = authority.substr(colon + 1);
  return std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void invoke_cloud_google_login(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  std::string endpoint;
  if (!d.arg("endpoint", endpoint)) {
    return d.reject();
  }
  // The work outlasts this call, so the endpoint is moved in and the answer handle taken from
  // `req` beforehand. `app` is held by reference and must live until the work is done.
  spawn_sign_in([&app, endpoint = std::move(endpoint), done = app::answer_later<std::string>(req)] {
    done(cloud_google_login(app, endpoint));
  });
}

void invoke_cloud_auth_clear(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::SecretStore* store = nullptr;
  if (!d.state("secrets", store)) {
    return d.reject();
  }
  store->remove({"com.corvane.cloud", "session"},
                [done = app::answer_later<void>(req)](app::SecretResult<void> removed) {
                  // Having no stored session is what the caller asked for, so clearing an empty
                  // store succeeds.
                  if (removed || removed.error().kind == app::SecretError::Kind::NoEntry) {
                    return done({});
                  }
                  if (removed.error().kind == app::SecretError::Kind::Unavailable) {
                    return done(std::unexpected("secure cloud session store unavailable: " + removed.error().message));
                  }
                  done(std::unexpected("secure cloud session removal failed: " + removed.error().message));
                });
}

}  // namespace

app::CommandResult<CloudEndpoint> normalize_cloud_endpoint(std::string_view endpoint) {
  while (!endpoint.empty() && is_blank(endpoint.front())) {
    endpoint.remove_prefix(1);
  }
  while (!endpoint.empty() && (is_blank(endpoint.back()))) {
    endpoint.remove_suffix(1);
  }
  while (!endpoint.empty() && endpoint.back() == '/') {
    endpoint.remove_suffix(1);
  }
  if (endpoint.starts_with(kHttpsPrefix)) {
    return CloudEndpoint{std::string(endpoint), false};
  }
  if (endpoint.starts_with(kLocalhostPrefix) && is_plain_localhost(endpoint)) {
    return CloudEndpoint{std::string(endpoint), true};
  }
  return std::unexpected(std::string(kEndpointRefused));
}

app::CommandResult<std::string> cloud_google_login(app::AppHandle& app, std::string_view endpoint_text) {
  auto endpoint = normalize_cloud_endpoint(endpoint_text);
  if (!endpoint) {
    return std::unexpected(std::move(endpoint.error()));
  }
  const config::OutsideAddresses addresses = sign_in_addresses(app);
  const std::string& client_id = addresses.get(config::Outside::CloudGoogleClientId);
  // Checked before the browser is opened, so a missing id fails at once.
  if (client_id.empty()) {
    return std::unexpected(std::string(kNotSetUp));
  }
  auto code = run_browser_sign_in(app, {.endpoint = addresses.get(config::Outside::GoogleAuthUrl),
                                        .client_id = client_id,
                                        .scope = "openid email profile",
                                        .access_type = "online",
                                        .prompt = "select_account"});
  if (!code) {
    return std::unexpected(std::move(code.error()));
  }
  // Made after the browser came back, so the request timeout does not include the wait for the
  // user.
  auto client = sign_in_http_client(app, sign_in_timeouts(app).request, endpoint->plain_http);
  if (!client) {
    return std::unexpected(std::move(client.error()));
  }
  // OAuth wants the redirect address of the authorization request repeated in the exchange, and
  // the verifier is what the challenge sent earlier is checked against.
  const std::string body = json::write(json::Object{{"code", code->code},
                                                    {"code_verifier", code->code_verifier},
                                                    {"redirect_uri", code->redirect_uri}});
  auto response = client->send({.method = "POST",
                                .url = endpoint->url + std::string(kExchangePath),
                                .headers = {{"Content-Type", "application/json"}},
                                .body = body});
  if (!response) {
    // A failure while the body is read passes on its own text; failures at other stages get the
    // prefix.
    if (response.error().stage == common::HttpError::Stage::Body) {
      return std::unexpected(std::move(response.error().message));
    }
    return std::unexpected(fmt::format("Corvane sign-in request failed: {}", response.error().message));
  }
  if (response->status >= kFirstSuccess && response->status <= kLastSuccess) {
    return std::move(response->body);
  }
  // {"error":"expired"} gives the message "expired". A body that is not a JSON object, or whose
  // "error" is not a string, falls through to the status text.
  if (auto parsed = json::parse(response->body); parsed && parsed->is_object()) {
    if (const auto* error = parsed->find("error"); error != nullptr && error->is_string()) {
      return std::unexpected(std::string(error->as_string()));
    }
  }
  return std::unexpected(fmt::format("Corvane sign-in failed ({} {})", response->status,
                                     common::http_reason_phrase(response->status)));
}

std::span<const app::CommandEntry> cloud_oauth_commands() {
  using K = app::CommandKind;
  static constexpr app::CommandEntry kEntries[] = {
      {"cloud_google_login", K::Async, &invoke_cloud_google_login},
      {"cloud_auth_clear", K::Async, &invoke_cloud_auth_clear},
  };
  // The table is static, so the span stays valid after the return.
  return kEntries;
}

}  // namespace corvane::sync
