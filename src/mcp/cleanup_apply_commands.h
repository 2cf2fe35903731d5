// The command with which the page moves the notes a user approved from a
// cleanup request to the Trash.
//
// mcp_cleanup_apply waits for a confirmation dialog: it answers through `done`
// (on the calling thread or a pool thread) and holds no lock while the dialog
// is open. Locks: McpCleanupState only to copy the session id, never together
// with another; AppState for the check before the dialog, and again from the
// validation after it to the end; PluginStore only inside AppState, for the
// workspace epoch's rotation. Each is taken even when a failed task left it
// poisoned.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/app_handle.h"
#include "app/dialogs.h"
#include "app/dispatcher.h"
#include "app/invoke.h"
#include "app/states.h"
#include "mcp/cleanup_apply.h"

namespace corvane::mcp {

// Checks the request and the approved notes, asks for confirmation (listing
// the notes' current titles), makes a backup, rotates the workspace epoch (a
// failure is one stderr line) and moves the notes to the Trash in one
// transaction. Errors: validate_cleanup_apply's texts, the conflict text of
// the first check, kCancelledText, the application-data folder's error text,
// "Nothing was moved: the backup failed ({e})", the texts of
// move_approved_to_trash, a database error's display text.
void mcp_cleanup_apply(app::AppHandle& app, app::AppState& state, app::PluginStore& store,
                       app::McpCleanupState& cleanup, app::Dialogs& dialogs, std::string request_id,
                       std::vector<std::string> approved_ids,
                       std::function<void(app::CommandResult<CleanupApplyResult>)> done);

std::span<const app::CommandEntry> cleanup_apply_commands();

}  // namespace corvane::mcp
