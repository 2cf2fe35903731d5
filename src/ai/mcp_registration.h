// Registering the MCP server `corvane-mcp` with the command-line agents, and
// the confirmation every AI command asks before it starts an outside program.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.h"
#include "app/dialogs.h"
#include "app/invoke.h"

namespace corvane::ai {

inline constexpr std::string_view kMcpConfiguredText = "Corvane MCP configured";
inline constexpr std::string_view kMcpServerName = "corvane";
inline constexpr std::string_view kProposeOnlyEntry = "CORVANE_MCP_APPROVAL_MODE=propose-only";
// How long one remove or add run of the agent may take.
inline constexpr std::chrono::milliseconds kRegistrationTimeLimit{30'000};

// "{provider} CLI is not installed."
std::string not_installed_text(std::string_view provider);

// The arguments of the run that drops an earlier registration.
std::vector<std::string> mcp_remove_args(std::string_view provider);
// The arguments of the run that registers `server` (started with no
// arguments) with CORVANE_DB_PATH=`database` and the propose-only mode.
std::vector<std::string> mcp_add_args(std::string_view provider, std::string_view server, std::string_view database);

// Runs the agent's remove run (outcome ignored), then its add run, each with
// `time_limit`; the pair holds a process-wide lock so that overlapping
// registrations cannot undo one another. Errors, all prefixed "Could not
// configure Corvane MCP for {provider}: ": "path is not valid UTF-8: {text}"
// (nothing run), the system's text when the add run cannot start, its
// trimmed standard error when it fails, "timed out after {n} seconds".
app::CommandResult<void> register_mcp_server(std::string_view provider, const std::filesystem::path& executable,
                                             const std::filesystem::path& server,
                                             const std::filesystem::path& database,
                                             std::chrono::milliseconds time_limit = kRegistrationTimeLimit);

// An information dialog with `title`, `message` and the buttons "Run" and
// "Cancel"; `done` gets success for "Run", else "Cancelled.".
void confirm_ai_action(app::Dialogs& dialogs, std::string title, std::string message,
                       std::function<void(app::CommandResult<void>)> done);

// What the three AI commands that start a program share: the provider check
// ("Unsupported AI provider.", before any dialog), confirm_ai_action, and then
// `work` on the blocking pool, which answers through the `done` it is given.
void confirm_then_block(app::AppHandle& app, app::Dialogs& dialogs, const std::string& provider,
                        std::string_view title, std::string message,
                        std::function<void(app::CommandResult<std::string>)> done,
                        std::function<void(const std::function<void(app::CommandResult<std::string>)>&)> work);

// The whole of the registration command: the provider check ("Unsupported AI
// provider.", before any dialog), the confirmation, the lookup, the folders
// and the registration on the blocking pool. Answers kMcpConfiguredText.
void ai_configure_mcp(app::AppHandle& app, app::Dialogs& dialogs, std::string provider,
                      std::function<void(app::CommandResult<std::string>)> done);

}  // namespace corvane::ai
