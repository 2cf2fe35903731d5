// The commands with which the page reads and changes the places where a
// connected AI may propose to move notes to the Trash.
//
// Errors are the texts the page receives. Both commands take AppState's lock
// even when a failed task left it poisoned. mcp_cleanup_set_scope waits for a
// dialog: it answers through `done` (on the main thread or a pool thread) and
// holds no lock while the dialog is open.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.h"
#include "app/dialogs.h"
#include "app/dispatcher.h"
#include "app/invoke.h"
#include "app/states.h"

namespace corvane::mcp {

// The characters of a project title that the scope dialog shows at most.
inline constexpr std::size_t kScopeLabelMaxChars = 80;

// The allowed scope ids, ascending by bytes. Error: the database error's
// display text.
app::CommandResult<std::vector<std::string>> mcp_cleanup_scopes(app::AppState& state);

// The scope as the dialog names it: "the whole workspace", or the project's
// title cleaned for a dialog ("this project" when it cannot be read).
std::string cleanup_scope_label(sqlite::Connection& conn, std::string_view scope_id);

// Allows or forbids `scope_id`. Forbidding an allowed scope deletes its row as
// it stands; any other call validates the scope first. Allowing a scope that
// is not allowed yet asks with confirm_mcp_action (the lock released
// meanwhile) and, once confirmed, stores it through store_cleanup_scope, which
// reads and validates again. Errors: validate_cleanup_scope's and
// store_cleanup_scope's texts, kCancelledText (nothing written), a database
// error's display text.
void mcp_cleanup_set_scope(app::AppHandle& app, app::AppState& state, app::Dialogs& dialogs, std::string scope_id,
                           bool enabled, std::function<void(app::CommandResult<void>)> done);

std::span<const app::CommandEntry> cleanup_scope_commands();

}  // namespace corvane::mcp
