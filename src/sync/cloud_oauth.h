// Browser sign-in over a loopback redirect, shared by the cloud sign-in, the
// plugin Google sign-in and the calendar connection: the anti-forgery state,
// the PKCE pair, the receiver that waits for the browser to come back, and the
// steps every sign-in takes between binding its listener and holding a code.
//
// Nothing of a sign-in is remembered here: each one has its own listener,
// port, state and verifier, and several may run at once.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "app/app_handle.h"
#include "app/invoke.h"
#include "common/http.h"
#include "common/loopback.h"
#include "config/outside_addresses.h"

namespace corvane::sync {

inline constexpr std::chrono::seconds kRedirectWait{180};
inline constexpr std::chrono::seconds kSignInRequestTimeout{60};

// How long a sign-in waits. The program uses the defaults; tests register
// their own as a managed state to wait milliseconds.
struct SignInTimeouts {
  std::chrono::milliseconds redirect_wait = kRedirectWait;
  // Each token, refresh, revoke or exchange request, from connecting to the
  // last byte of the body.
  std::chrono::milliseconds request = kSignInRequestTimeout;
};

// The managed timeouts, else the defaults.
SignInTimeouts sign_in_timeouts(const app::AppHandle& app);

struct PkcePair {
  std::string verifier;
  std::string challenge;
};

// 32 bytes of getrandom, unpadded base64url: 43 characters.
std::string generate_oauth_state();
// A fresh verifier as the state is made, and its S256 challenge.
PkcePair generate_pkce_pair();
// The challenge of a given verifier: unpadded base64url of its SHA-256.
std::string pkce_challenge(std::string_view verifier);
// Unpadded base64url (the URL-safe alphabet, no "=").
std::string base64url_encode(std::string_view bytes);

// The page the browser gets after the redirect, byte for byte.
std::string oauth_result_page(bool success);

// Waits at most `wait` for the browser's one request on `listener` (which it
// owns and closes on every way out) and checks it against `expected_state`.
// Returns the authorization code, or one of the texts "Sign-in timed out. Try
// again.", "Sign-in failed: the reply did not match this request.", "Sign-in
// was declined ({error}).", "Sign-in failed: no authorization code came
// back.", an OS error text, or the request target's parse error (the browser
// then gets an empty 500 and the window stays where it is). In every other
// case the browser gets a result page and the managed app::MainWindow, when
// there is one, is brought forward. Blocks the calling thread.
app::CommandResult<std::string> receive_oauth_redirect(app::AppHandle& app, common::LoopbackListener listener,
                                                       const std::string& expected_state,
                                                       std::chrono::milliseconds wait);

// What a sign-in puts into the authorization URL besides its listener's port,
// state and challenge.
struct AuthorizationRequest {
  std::string endpoint;   // the provider's authorization page
  std::string client_id;
  std::string scope;
  std::string access_type;
  std::string prompt;
};

struct AuthorizationCode {
  std::string code;
  std::string redirect_uri;  // "http://127.0.0.1:{port}"
  std::string code_verifier;
};

// The authorization URL: the endpoint and its query in the fixed order
// client_id, redirect_uri, response_type, scope, state, code_challenge,
// code_challenge_method, access_type, prompt.
std::string authorization_url(const AuthorizationRequest& request, std::string_view redirect_uri,
                              std::string_view state, std::string_view challenge);

// Binds the listener, makes state and pair, opens the authorization URL with
// the managed app::Opener and waits for the redirect. Errors: the listener's
// OS text; "Could not open Google sign-in: {e}" (also when no opener is
// managed); the receiver's texts. Blocks the calling thread for the wait.
app::CommandResult<AuthorizationCode> run_browser_sign_in(app::AppHandle& app, const AuthorizationRequest& request);

// The managed table of outside addresses, else the environment's.
config::OutsideAddresses sign_in_addresses(const app::AppHandle& app);

// A fresh HTTP client for a sign-in request with the managed outside
// addresses' test settings and `timeout` on the whole request.
std::expected<common::HttpClient, std::string> sign_in_http_client(const app::AppHandle& app,
                                                                   std::chrono::milliseconds timeout,
                                                                   bool allow_plain_http = false);

// Runs `work` on a thread of its own, so a sign-in waiting minutes for the
// browser never holds a thread of the asynchronous command pool.
void spawn_sign_in(std::function<void()> work);

}  // namespace corvane::sync
