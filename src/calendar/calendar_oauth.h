// The calendar connection: the two providers and their fixed facts, the OAuth
// client settings, the stored token of each provider in the secret store, the
// token endpoint's answers, and the bearer token with its refresh.
//
// What the calendar listing and event fetch build on:
//   - `calendar_gate` first (the workspace's calendar-sharing switch);
//   - `access_token` for the bearer token of a provider;
//   - `calendar_http_client` for every request to a provider, so that each
//     has the same time-outs and body cap.
//
// Client settings: the identifiers are the rows CORVANE_GOOGLE_CLIENT_ID and
// CORVANE_MICROSOFT_CLIENT_ID of the table of outside addresses; the Google
// secret is CORVANE_GOOGLE_CLIENT_SECRET or else the secret-store entry
// com.corvane.calendar.client / google_client_secret. Nothing is compiled in.
// A value counts only when it is valid UTF-8 and not blank (Unicode white
// space); it is then used exactly as set, spaces included.
//
// Functions that reach the secret store or a provider block the calling
// thread (secret-store calls are waited for, each at most
// CalendarTimeouts::secret_store; HTTP requests are sent) and may be called
// from any thread but the shell's main loop; the asynchronous commands run
// them on the pools. The rest are pure.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "app/invoke.h"
#include "app/secret_store.h"
#include "app/states.h"
#include "common/http.h"

namespace corvane::calendar {

enum class Provider { Google = 0, Outlook = 1 };

// "google" / "outlook": the command argument, the result member and the
// secret-store account.
std::string_view provider_text(Provider provider);
// The provider of exactly that text, or none.
std::optional<Provider> provider_from_text(std::string_view text);

// Waits and limits of the calendar connection. The program uses the defaults;
// tests manage their own on the application handle to wait milliseconds.
struct CalendarTimeouts {
  // How long a sign-in waits for the browser's redirect.
  std::chrono::milliseconds redirect_wait{std::chrono::seconds(180)};
  // Connecting to a provider.
  std::chrono::milliseconds connect{std::chrono::seconds(10)};
  // One whole request, from connecting to the last byte of its body.
  std::chrono::milliseconds request{std::chrono::seconds(30)};
  // One call of the secret store; past it the store counts as unavailable.
  std::chrono::milliseconds secret_store{std::chrono::seconds(30)};
};

// The largest body accepted from a provider.
inline constexpr std::size_t kMaxCalendarBody = 16 * common::kMiB;

// The managed timeouts, else the defaults.
CalendarTimeouts calendar_timeouts(const app::AppHandle& app);

// A client for requests to a provider: connect and whole-request time-outs of
// `calendar_timeouts`, bodies capped at kMaxCalendarBody, redirects never
// followed, and the test settings of the table of outside addresses (extra
// CA, loopback pins). Error: the text naming a faulty pin.
std::expected<common::HttpClient, std::string> calendar_http_client(const app::AppHandle& app);

// The endpoints of a provider as the table of outside addresses names them.
std::string authorization_endpoint(const app::AppHandle& app, Provider provider);
std::string token_endpoint(const app::AppHandle& app, Provider provider);
// The `scope` value of the provider's authorization and refresh requests.
std::string_view provider_scope(Provider provider);
// "Google" / "Microsoft", as the token endpoint's refusals name them.
std::string_view token_service_name(Provider provider);
// The text of a token request that failed in transport: "{Google|Microsoft}
// did not answer within {limit}." when a time-out of calendar_timeouts ran
// out (the connect one while connecting, else the request one), else the
// client's own text.
std::string token_transport_error(const app::AppHandle& app, Provider provider, common::HttpError&& error);

// ---------------------------------------------------------------- settings

// A setting's value when it counts (valid UTF-8, not blank), as it is; else
// none.
std::optional<std::string> usable_setting(const char* value);

struct ClientSettings {
  std::string id;
  std::optional<std::string> secret;  // Google only
};

// The client identifier, or "{Google|Outlook} calendar sign-in is not set up
// in this build".
app::CommandResult<std::string> client_id(const app::AppHandle& app, Provider provider);
// The Google client secret (none for Outlook, and none when neither the
// variable nor the secret store has one).
std::optional<std::string> client_secret(const app::AppHandle& app, Provider provider);
// Identifier and, for Google, secret; the not-set-up text when either is
// missing.
app::CommandResult<ClientSettings> client_settings(const app::AppHandle& app, Provider provider);

// "http://127.0.0.1:{port}" for Google, "http://localhost:{port}" for Outlook.
std::string redirect_uri(Provider provider, std::uint16_t port);

// ---------------------------------------------------------------- tokens

inline constexpr std::string_view kTokenService = "com.corvane.calendar.oauth";
inline constexpr std::string_view kNotConnectedText = "calendar provider is not connected";

struct StoredToken {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::uint64_t expires_at = 0;

  // Compact JSON, members access_token, refresh_token (null when none),
  // expires_at.
  std::string to_json_text() const;
  // Unknown members are ignored; a missing access_token or expires_at, a
  // wrong type or a repeated member is an error (the JSON reader's text).
  static std::expected<StoredToken, std::string> from_json_text(std::string_view text);
};

struct TokenResponse {
  std::string access_token;
  std::optional<std::uint64_t> expires_in;
  std::optional<std::string> refresh_token;

  static std::expected<TokenResponse, std::string> from_json_text(std::string_view text);
};

// The provider's secret-store entry, or "secure token store unavailable: no
// secret store" when the program has none.
app::CommandResult<app::SecretEntry> token_entry(const app::AppHandle& app, Provider provider);

// The stored token, none when the provider has no entry, or "secure token
// store unavailable: {e}", "secure token read failed: {e}", "invalid secure
// token: {e}".
app::CommandResult<std::optional<StoredToken>> load_token(const app::AppHandle& app, Provider provider);

// Replaces the provider's entry (under the provider's entry lock). Errors:
// "secure token store unavailable: {e}", "secure token write failed: {e}".
app::CommandResult<void> store_token(const app::AppHandle& app, Provider provider, const StoredToken& token);

// Deletes the provider's entry (under the provider's entry lock); a missing
// entry is fine. Errors: "secure token store unavailable: {e}", else the
// store's own text.
app::CommandResult<void> delete_token(const app::AppHandle& app, Provider provider);

// The token endpoint's answer: a 2xx body as TokenResponse ("OAuth token
// response was invalid: {e}"), any other status as "{Google|Microsoft}
// rejected the OAuth token exchange ({error}): {description}".
app::CommandResult<TokenResponse> parse_token_response(Provider provider, const common::HttpResponse& response);

// Whole seconds since the Unix epoch (0 before it).
std::uint64_t now_seconds();
// `expires_at` of an answer received at `now`: now + expires_in − 60 (floored
// at now), or now + 3540 without expires_in; saturated at the largest value.
std::uint64_t expires_at_for(std::optional<std::uint64_t> expires_in, std::uint64_t now);

// The provider's bearer token: the stored one while now < expires_at, else a
// refreshed one (one refresh request for a burst of callers; the refreshed
// token is stored only while the entry still holds the refresh token that was
// used). Errors: kNotConnectedText, "OAuth session expired; reconnect the
// provider", the secret-store texts above, the HTTP client's text, the texts
// of parse_token_response, the not-set-up text.
app::CommandResult<std::string> access_token(const app::AppHandle& app, Provider provider);

// ---------------------------------------------------------------- sharing

inline constexpr std::string_view kSharingOffText =
    "Reading your calendars is switched off. Turn on \u201CLet plugins read your calendars\u201D in Settings "
    "\u2192 Files & links.";

// Whether the workspace lets the calendar reach a provider: the
// `calendar_sharing_allowed` row is exactly "true". Holds AppState for the one
// read. Errors: the poisoned-lock text, the database's text.
app::CommandResult<bool> calendar_sharing_status(app::AppState& state);

// Passes when sharing is on; else kSharingOffText or the read's error.
app::CommandResult<void> calendar_gate(app::AppState& state);

}  // namespace corvane::calendar
