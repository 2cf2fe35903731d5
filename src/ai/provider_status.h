// How far each AI provider is ready (agent installed, signed in, API key
// stored), and starting an agent's sign-in or installer in a terminal window.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/agent_lookup.h"
#include "app/app_handle.h"
#include "app/dialogs.h"
#include "app/invoke.h"
#include "app/secret_store.h"
#include "common/json.h"

namespace corvane::ai {

// How long an agent's sign-in test may run before its group is killed.
inline constexpr std::chrono::milliseconds kSignInTestLimit{2000};
// Debian's alternative for "the user's terminal"; it takes `-e program args…`.
inline constexpr std::string_view kTerminalProgram = "x-terminal-emulator";

struct AiProviderStatus {
  std::string provider;
  bool installed = false;
  bool logged_in = false;
  bool api_configured = false;
  std::optional<std::string> executable;
  std::string detail;

  // {"provider", "installed", "loggedIn", "apiConfigured", "executable", "detail"}.
  json::Value to_json() const;
};

// One provider's status; never fails, every error only turns a field false.
// The sign-in test runs "login status" (codex) or "auth status" (claude) with
// null streams and kills the group when it is still running at the limit.
// `store` may be null (no key can be read).
AiProviderStatus probe_provider_status(std::string_view provider, const Getenv& getenv, app::SecretStore* store,
                                       std::chrono::milliseconds sign_in_limit = kSignInTestLimit);

// "codex", then "claude".
std::vector<AiProviderStatus> probe_all_providers(const Getenv& getenv, app::SecretStore* store);

// The status command: the probes run on the blocking pool; `done` gets the
// array, or an empty array when the probing failed.
void ai_provider_status(app::AppHandle& app, std::function<void(json::Value)> done);

// The argv after the terminal program for the sign-in of the agent at
// `executable`, and for the installer fetched from `url`.
std::vector<std::string> login_terminal_args(std::string_view provider, std::string_view executable);
std::vector<std::string> install_terminal_args(std::string_view provider, std::string_view url);

// Confirm, look the agent up ("{provider} CLI is not installed."), open its
// sign-in in a terminal window: "{provider} login started", or "Could not
// start {provider} login: {e}". The terminal is reaped when it closes.
void ai_provider_login(app::AppHandle& app, app::Dialogs& dialogs, std::string provider,
                       std::function<void(app::CommandResult<std::string>)> done);

// Confirm, open a terminal window running the vendor's installer: "{provider}
// installer started", or "Could not start {provider} installer: {e}".
void ai_provider_install(app::AppHandle& app, app::Dialogs& dialogs, std::string provider,
                         std::function<void(app::CommandResult<std::string>)> done);

}  // namespace corvane::ai
