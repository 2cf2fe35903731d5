/*
 * Runs the browser part of an authorization-code sign-in with PKCE. A loopback port is bound
 * first, its number goes into the redirect address, and only then is the browser sent to the
 * authorization URL and the redirect awaited. The result carries the code together with the
 * redirect address and the verifier, because the later exchange has to present both again. The
 * other helpers build the HTTP client from the configured outside addresses and move a blocking
 * sign-in onto its own thread.
 */
#include <thread>

#include <fmt/format.h>

#include "app/opener.h"
#include "common/form_encoding.h"
#include "config/outside_addresses.h"
#include "sync/cloud_oauth.h"

namespace corvane::sync {

std::string authorization_url(const AuthorizationRequest& request, std::string_view redirect_uri,
                              std::string_view state, std::string_view challenge) {
  const common::FormFields query = {
      {"client_id", request.client_id},
      {"redirect_uri", std::string(redirect_uri)},
      {"response_type", "code"},
      {"scope", request.scope},
      {"state", std::string(state)},
      {"code_challenge", std::string(challenge)},
      {"code_challenge_method", "S256"},
      {"access_type", request.access_type},
      {"prompt", request.prompt},
  };
  const char joiner = request.endpoint.find('?') == std::string::npos ? '?' : '&';
  return request.endpoint + joiner + common::form_encode(query);
}

app::CommandResult<AuthorizationCode> run_browser_sign_in(app::AppHandle& app, const AuthorizationRequest& request) {
  auto listener = common::LoopbackListener::bind();
  if (!listener) {
    return std::unexpected(std::move(listener.error()));
  }
  AuthorizationCode out;
  // The port is known only after the bind, so the listener has to exist before the URL is built.
  out.redirect_uri = fmt::format("http://127.0.0.1:{}", listener->port());
  const std::string state = generate_oauth_state();
  PkcePair pair = generate_pkce_pair();
  // The verifier stays in the result; the browser URL carries just the challenge.
  out.code_verifier = std::move(pair.verifier);
  const std::string url = authorization_url(request, out.redirect_uri, state, pair.challenge);
  auto* opener = app.try_state<app::Opener>();
  if (opener == nullptr) {
    return std::unexpected(std::string("Could not open Google sign-in: no default handler"));
  }
  if (auto opened = opener->open_url(url); !opened) {
    return std::unexpected(fmt::format("Could not open Google sign-in: {}", opened.error()));
  }
  auto code = receive_oauth_redirect(app, std::move(*listener), state, sign_in_timeouts(app).redirect_wait);
  if (!code) {
    return std::unexpected(std::move(code.error()));
  }
  out.code = std::move(*code);
  return out;
}

config::OutsideAddresses sign_in_addresses(const app::AppHandle& app) {
  const auto* managed = app.try_state<config::OutsideAddresses>();
  // Without a managed instance the addresses are read from the environment on each call.
  return managed != nullptr ? *managed : config::OutsideAddresses::from_environment();
}

std::expected<common::HttpClient, std::string> sign_in_http_client(const app::AppHandle& app,
                                                                   std::chrono::milliseconds timeout,
                                                                   bool allow_plain_http) {
  const config::OutsideAddresses addresses = sign_in_addresses(app);
  return common::HttpClient::make({
      .stall_timeout = timeout,
      .total_timeout = timeout,
      .extra_ca_file = addresses.get(config::Outside::CaFile),
      .connect_to = common::split_pins(addresses.get(config::Outside::HttpConnectTo)),
      .allow_plain_http = allow_plain_http,
  });
}

// Nobody joins the thread, so `work` must own or outlive everything it uses, and an exception
// escaping it ends the process.
void spawn_sign_in(std::function<void()> work) { std::thread(std::move(work)).detach(); }

}  // namespace corvane::sync
