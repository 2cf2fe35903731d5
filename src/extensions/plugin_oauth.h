// Plugin Google sign-in: the application's own Google client signs the user in
// for a plugin with one of a fixed list of providers, refreshes access tokens
// and revokes refresh tokens. Nothing is stored: the tokens go to the plugin.
//
// The client id comes from the table of outside addresses and the secret from
// CORVANE_SYNC_GOOGLE_CLIENT_SECRET (when it holds more than white space, used
// exactly as set) or else the Secret Service entry
// com.corvane.google.plugin-client / client_secret; nothing is compiled in.
// Without both, the commands answer "Google sign-in is not set up in this
// build" before any socket opens.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "app/dispatcher.h"
#include "app/invoke.h"
#include "common/json.h"

namespace corvane::extensions {

inline constexpr std::uint64_t kDefaultExpiresIn = 3600;

struct GoogleProvider {
  std::string_view name;
  std::string_view scope;
  std::string_view access_type;
  std::string_view prompt;
  bool refresh_token;  // the sign-in result carries a refresh token
  bool id_token;       // … and an ID token
};

// The provider of that exact name (case-sensitive), or none.
const GoogleProvider* find_google_provider(std::string_view name);

struct PluginGoogleSignIn {
  std::optional<std::string> refresh_token;
  std::string access_token;
  std::uint64_t expires_in = kDefaultExpiresIn;
  std::optional<std::string> id_token;
  json::Value to_json() const;
};

struct PluginGoogleAccess {
  std::string access_token;
  std::uint64_t expires_in = kDefaultExpiresIn;
  json::Value to_json() const;
};

// The token endpoint's body as JSON, or "Google returned an unreadable
// response: {e}" / "Google refused the request: {message}".
app::CommandResult<json::Value> parse_google_token_response(std::string_view body);
// A string member, or "Google's response had no {key}".
app::CommandResult<std::string> google_token_field(const json::Value& value, std::string_view key);
// `expires_in` when it is a non-negative integer, else 3600.
std::uint64_t google_expires_in(const json::Value& value);

// The commands, each blocking the calling thread.
app::CommandResult<PluginGoogleSignIn> plugin_google_login(app::AppHandle& app, std::string_view provider);
app::CommandResult<PluginGoogleAccess> plugin_google_access_token(app::AppHandle& app, std::string_view provider,
                                                                  const std::string& refresh_token);
app::CommandResult<void> plugin_google_revoke(app::AppHandle& app, const std::string& refresh_token);

std::span<const app::CommandEntry> plugin_oauth_commands();

}  // namespace corvane::extensions
