// Cloud sign-in: a Google sign-in in the browser whose authorization code is
// handed to a cloud service's exchange endpoint, and the removal of the cloud
// session entry from the secret store.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "app/dispatcher.h"
#include "app/invoke.h"

namespace corvane::sync {

struct CloudEndpoint {
  std::string url;        // trimmed, trailing "/" removed
  bool plain_http = false;  // "http://localhost…"
};

// Trims white space and then every trailing "/"; the result must begin with
// "https://", or be http with the host exactly "localhost" and no user info.
// Error: "Cloud endpoint must use HTTPS (or localhost during development)".
app::CommandResult<CloudEndpoint> normalize_cloud_endpoint(std::string_view endpoint);

// The whole sign-in, blocking the calling thread: the exchange endpoint's
// body on a 2xx answer, else the body's string `error` or "Corvane sign-in
// failed ({status} {reason})". "Google sign-in is not set up in this build"
// when no cloud client id is configured.
app::CommandResult<std::string> cloud_google_login(app::AppHandle& app, std::string_view endpoint);

std::span<const app::CommandEntry> cloud_oauth_commands();

}  // namespace corvane::sync
