/*
 * Signs a user in with Google on behalf of a plugin, renews access tokens and revokes refresh
 * tokens. The invoke functions decode a request's arguments and hand the blocking work to a
 * sign-in task, which answers the request later. Login and renewal share one path: check the
 * provider, obtain the client, post a form, parse the JSON, pick out the fields. Each step returns
 * its error text as soon as it fails, and no state is kept between calls.
 */
#include "extensions/plugin_oauth.h"

#include <array>
#include <cstdlib>
#include <future>

#include <fmt/format.h>

#include "app/secret_store.h"
#include "common/form_encoding.h"
#include "common/text.h"
#include "sync/cloud_oauth.h"

namespace corvane::extensions {
namespace {

// Given alike for a missing client id, a missing store, and a failed or empty read, so the caller
// cannot tell which it was.
constexpr std::string_view kNotSetUp = "Google sign-in is not set up in this build";
constexpr const char* kSecretVariable = "CORVANE_SYNC_GOOGLE_CLIENT_SECRET";
const app::SecretEntry kSecretEntry{"com.corvane.google.plugin-client", "client_secret"};

// The last two flags name the tokens login insists on, so they have to agree with the rest of the
// row. Google hands out a refresh token for offline access, and the consent prompt makes it issue
// one again to a user who agreed before; an ID token needs the openid scope.
constexpr std::array<GoogleProvider, 2> kProviders = {{
    {"google.drive.file", "https://www.googleapis.com/auth/drive.file", "offline", "consent", true, false},
    {"google.identity", "openid email profile", "online", "select_account", false, true},
}};

// Neither member is empty once plugin_google_client has returned it.
struct GoogleClient {
  std::string id;
  std::string secret;
};

std::string unknown_provider(std::string_view provider) {
  return fmt::format("unknown sign-in provider: {}", provider);
}

// True for an empty text as well, so a variable set to nothing counts as not set.
bool is_white_space_only(std::string_view text) {
  return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

// The client of plugin sign-in, or the not-set-up text. The secret store is
// asked only when the variable gives no secret.
app::CommandResult<GoogleClient> plugin_google_client(app::AppHandle& app) {
  GoogleClient client;
  client.id = sync::sign_in_addresses(app).get(config::Outside::PluginGoogleClientId);
  if (client.id.empty()) {
    return std::unexpected(std::string(kNotSetUp));
  }
  // A variable that is blank or not valid UTF-8 is no error: the lookup moves on to the secret
  // store.
  if (const char* variable = std::getenv(kSecretVariable);
      variable != nullptr && common::is_valid_utf8(variable) && !is_white_space_only(variable)) {
    client.secret = variable;
    return client;
  }
  auto* store = app.try_state<app::SecretStore>();
  if (store == nullptr) {
    return std::unexpected(std::string(kNotSetUp));
  }
  // The store answers through a callback, and the promise turns that into a blocking wait. The
  // callback holds the local promise by reference, so this function must not return before it has
  // been called. The wait has no time limit.
  std::promise<app::SecretResult<std::string>> promise;
  auto read = promise.get_future();
  store->read(kSecretEntry, [&promise](app::SecretResult<std::string> r) { promise.set_value(std::move(r)); });
  auto secret = read.get();
  if (!secret || secret->empty()) {
    return std::unexpected(std::string(kNotSetUp));
  }
  client.secret = std::move(*secret);
  return client;
}

// A failure before the answer's head is wrapped by the caller in its own text;
// one while reading the body is passed through as it is.
std::expected<common::HttpResponse, common::HttpError> post_form(app::AppHandle& app, config::Outside url,
                                                                 const common::FormFields& fields) {
  // A client that cannot be built is reported as a Request failure, so callers wrap it in the same
  // text as a failed connection.
  auto client = sync::sign_in_http_client(app, sync::sign_in_timeouts(app).request);
  if (!client) {
    return std::unexpected(common::HttpError{common::HttpError::Stage::Request, std::move(client.error())});
  }
  auto response = client->send({.method = "POST",
                                .url = sync::sign_in_addresses(app).get(url),
                                .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                                .body = common::form_encode(fields)});
  return response;
}

// The wrapper is a format text chosen at run time, hence fmt::runtime; it needs one {} for the
// message. A Body failure skips it.
std::string request_failure(std::string_view wrapper, common::HttpError error) {
  if (error.stage == common::HttpError::Stage::Body) {
    return std::move(error.message);
  }
  return fmt::format(fmt::runtime(wrapper), error.message);
}

// The answer handle is made here, before the task starts, because the task must not touch `req`,
// which is only borrowed from the caller. The work must own what it needs, since the handler
// returns at once.
template <class T>
void run_then_answer(app::Request& req, std::function<app::CommandResult<T>()> work) {
  sync::spawn_sign_in([work = std::move(work), done = app::answer_later<T>(req)] { done(work()); });
}

void invoke_plugin_google_login(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  std::string provider;
  if (!d.arg("provider", provider)) {
    return d.reject();
  }
  // The provider is captured by copy because the local is gone when the task runs. The app is
  // captured by reference and has to outlive the task.
  run_then_answer<PluginGoogleSignIn>(req, [&app, provider] { return plugin_google_login(app, provider); });
}

void invoke_plugin_google_access_token(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  std::string provider;
  std::string refresh_token;
  // Decoding stops at the first argument that fails, and the request is then rejected without
  // starting a task.
  if (!d.arg("provider", provider) || !d.arg("refreshToken", refresh_token)) {
    return d.reject();
  }
  run_then_answer<PluginGoogleAccess>(
      req, [&app, provider, refresh_token] { return plugin_google_access_token(app, provider, refresh_token); });
}

void invoke_plugin_google_revoke(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  std::string refresh_token;
  if (!d.arg("refreshToken", refresh_token)) {
    return d.reject();
  }
  run_then_answer<void>(req, [&app, refresh_token] { return plugin_google_revoke(app, refresh_token); });
}

}  // namespace

// The pointer leads into the constant table, so it stays valid for the whole run and must not be
// freed.
const GoogleProvider* find_google_provider(std::string_view name) {
  for (const auto& provider : kProviders) {
    if (provider.name == name) {
      return &provider;
    }
  }
  return nullptr;
}

// An absent token leaves its key out instead of writing null: a google.identity result has
// accessToken, expiresIn and idToken, but no refreshToken.
json::Value PluginGoogleSignIn::to_json() const {
  json::Object out;
  if (refresh_token) {
    out.push_back("refreshToken", *refresh_token);
  }
  out.push_back("accessToken", access_token);
  out.push_back("expiresIn", expires_in);
  if (id_token) {
    out.push_back("idToken", *id_token);
  }
  return out;
}

json::Value PluginGoogleAccess::to_json() const {
  json::Object out;
  out.push_back("accessToken", access_token);
  out.push_back("expiresIn", expires_in);
  return out;
}

// The HTTP status plays no part: an "error" member of whatever type makes the answer a refusal,
// and without one the JSON is returned for the caller to check its fields.
app::CommandResult<json::Value> parse_google_token_response(std::string_view body) {
  auto value = json::parse(body);
  if (!value) {
    return std::unexpected(fmt::format("Google returned an unreadable response: {}", value.error().to_string()));
  }
  if (value->find("error") == nullptr) {
    return std::move(*value);
  }
  // The description wins over the code. {"error":"invalid_grant","error_description":"Expired"}
  // reports "Expired", without the description it reports "invalid_grant", and an error that is
  // not a string leaves "unknown error".
  std::string message = "unknown error";
  if (const auto* description = value->find("error_description"); description != nullptr && description->is_string()) {
    message = description->as_string();
  } else if (const auto* error = value->find("error"); error->is_string()) {
    message = error->as_string();
  }
  return std::unexpected(fmt::format("Google refused the request: {}", message));
}

// Checks only that the member is there and is a string; an empty string passes.
app::CommandResult<std::string> google_token_field(const json::Value& value, std::string_view key) {
  const auto* member = value.find(key);
  if (member == nullptr || !member->is_string()) {
    return std::unexpected(fmt::format("Google's response had no {}", key));
  }
  return member->as_string();
}

// A bad lifetime never fails the sign-in: 0 and 3599 are kept, while -5 or the text "3599" gives
// the default.
std::uint64_t google_expires_in(const json::Value& value) {
  const auto* member = value.find("expires_in");
  if (member == nullptr) {
    return kDefaultExpiresIn;
  }
  if (member->is_uint()) {
    return member->as_uint();
  }
  if (member->is_int() && member->as_int() >= 0) {
    return static_cast<std::uint64_t>(member->as_int());
  }
  return kDefaultExpiresIn;
}

// The provider and the client are settled before the browser opens, so an unknown name or a
// missing setup does not cost the user a sign-in.
app::CommandResult<PluginGoogleSignIn> plugin_google_login(app::AppHandle& app, std::string_view provider_name) {
  const GoogleProvider* provider = find_google_provider(provider_name);
  if (provider == nullptr) {
    return std::unexpected(unknown_provider(provider_name));
  }
  auto client = plugin_google_client(app);
  if (!client) {
    return std::unexpected(std::move(client.error()));
  }
  auto code = sync::run_browser_sign_in(app, {.endpoint = sync::sign_in_addresses(app).get(config::Outside::GoogleAuthUrl),
                                              .client_id = client->id,
                                              .scope = std::string(provider->scope),
                                              .access_type = std::string(provider->access_type),
                                              .prompt = std::string(provider->prompt)});
  if (!code) {
    return std::unexpected(std::move(code.error()));
  }
  // The code is exchanged together with the redirect address and verifier of the same browser run.
  // Google checks both against the request that produced the code, so values from another run
  // would be refused.
  auto response = post_form(app, config::Outside::GoogleTokenUrl,
                            {{"code", code->code},
                             {"client_id", client->id},
                             {"client_secret", client->secret},
                             {"redirect_uri", code->redirect_uri},
                             {"grant_type", "authorization_code"},
                             {"code_verifier", code->code_verifier}});
  if (!response) {
    return std::unexpected(request_failure("Google token request failed: {}", std::move(response.error())));
  }
  auto value = parse_google_token_response(response->body);
  if (!value) {
    return std::unexpected(std::move(value.error()));
  }
  PluginGoogleSignIn out;
  // A token promised by the provider's row is required: if it is missing the whole sign-in fails,
  // even when an access token came with the answer.
  if (provider->refresh_token) {
    auto refresh = google_token_field(*value, "refresh_token");
    if (!refresh) {
      return std::unexpected(std::move(refresh.error()));
    }
    out.refresh_token = std::move(*refresh);
  }
  auto access = google_token_field(*value, "access_token");
  if (!access) {
    return std::unexpected(std::move(access.error()));
  }
  out.access_token = std::move(*access);
  out.expires_in = google_expires_in(*value);
  if (provider->id_token) {
    auto id = google_token_field(*value, "id_token");
    if (!id) {
      return std::unexpected(std::move(id.error()));
    }
    out.id_token = std::move(*id);
  }
  return out;
}

// The provider name is only checked against the table; it does not change the request, as all
// providers share one client. The result holds no refresh token, so the plugin goes on using the
// one it sent.
app::CommandResult<PluginGoogleAccess> plugin_google_access_token(app::AppHandle& app, std::string_view provider,
                                                                  const std::string& refresh_token) {
  if (find_google_provider(provider) == nullptr) {
    return std::unexpected(unknown_provider(provider));
  }
  auto client = plugin_google_client(app);
  if (!client) {
    return std::unexpected(std::move(client.error()));
  }
  auto response = post_form(app, config::Outside::GoogleTokenUrl,
                            {{"refresh_token", refresh_token},
                             {"client_id", client->id},
                             {"client_secret", client->secret},
                             {"grant_type", "refresh_token"}});
  if (!response) {
    return std::unexpected(request_failure("Google token refresh failed: {}", std::move(response.error())));
  }
  auto value = parse_google_token_response(response->body);
  if (!value) {
    return std::unexpected(std::move(value.error()));
  }
  auto access = google_token_field(*value, "access_token");
  if (!access) {
    return std::unexpected(std::move(access.error()));
  }
  return PluginGoogleAccess{std::move(*access), google_expires_in(*value)};
}

// Sends the token alone, without client id or secret, so this command does not depend on the
// client being set up.
app::CommandResult<void> plugin_google_revoke(app::AppHandle& app, const std::string& refresh_token) {
  auto response = post_form(app, config::Outside::GoogleRevokeUrl, {{"token", refresh_token}});
  // Once Google has answered, the token is as good as revoked or already
  // invalid; only a failure to reach it counts.
  if (!response && response.error().stage == common::HttpError::Stage::Request) {
    return std::unexpected(fmt::format("Could not reach Google to revoke access: {}", response.error().message));
  }
  return {};
}

std::span<const app::CommandEntry> plugin_oauth_commands() {
  using K = app::CommandKind;
  // Static, because the returned span only points at the entries and must stay valid after the
  // call.
  static constexpr app::CommandEntry kEntries[] = {
      {"plugin_google_login", K::Async, &invoke_plugin_google_login},
      {"plugin_google_access_token", K::Async, &invoke_plugin_google_access_token},
      {"plugin_google_revoke", K::Async, &invoke_plugin_google_revoke},
  };
  return kEntries;
}

}  // namespace corvane::extensions
