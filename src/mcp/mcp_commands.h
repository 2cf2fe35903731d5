// The commands of the MCP integration: the server description, the two MCP
// settings, the page's heartbeat of the cleanup session and its take of the
// write events.
//
// Errors are the texts the page receives. Every command takes AppState's lock
// even when a failed task left it poisoned. mcp_settings_set waits for a
// dialog: it answers through `done` (on the main thread or a pool thread) and
// holds no lock while the dialog is open.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "app/dialogs.h"
#include "app/dispatcher.h"
#include "app/invoke.h"
#include "app/states.h"
#include "mcp/settings.h"

namespace corvane::mcp {

// The answer of a confirmation that was not given.
inline constexpr std::string_view kCancelledText = "Cancelled.";

// Asks in a message dialog with `title`, `message`, an OK button labelled
// `ok_label`, a cancel button "Cancel" and the information icon. `done`
// receives success when OK was chosen, kCancelledText for any other answer.
void confirm_mcp_action(app::Dialogs& dialogs, std::string title, std::string message, std::string ok_label,
                        std::function<void(app::CommandResult<void>)> done);

// Both settings and the session row's heartbeat time. Error: the database
// error's display text.
app::CommandResult<McpSettings> mcp_settings_get(app::AppState& state);

// Stores "1" or "0" for `key`. Turning a setting off, or on while it is on,
// writes at once. Turning an off setting on asks with confirm_mcp_action
// first (the lock released meanwhile) and, once confirmed, writes through
// write_mcp_setting, which reads the settings again. Errors: the database
// error's display text; unknown_setting_text (no dialog, nothing written);
// kCancelledText (nothing written); write_mcp_setting's texts.
void mcp_settings_set(app::AppHandle& app, app::AppState& state, app::Dialogs& dialogs, std::string key,
                      bool enabled, std::function<void(app::CommandResult<void>)> done);

// Writes the cleanup session row with the current session id, now and
// `favourite_id` (none clears a stored favourite). Takes AppState, then
// McpCleanupState only to copy the id. Error: the database error's display
// text.
app::CommandResult<void> mcp_cleanup_heartbeat(app::AppState& state, app::McpCleanupState& cleanup,
                                               const std::optional<std::string>& favourite_id);

std::span<const app::CommandEntry> mcp_commands();

}  // namespace corvane::mcp
