// The commands of an applied cleanup's undo window: the undo itself and the
// notes still held by open cleanups.
//
// Errors are the texts the page receives. Each command holds AppState's lock
// for its whole run (taken even when a failed task left it poisoned).
#pragma once

#include <span>
#include <string_view>

#include "app/dispatcher.h"
#include "app/invoke.h"
#include "app/states.h"
#include "common/json.h"

namespace corvane::mcp {

// {"restored": [...], "skipped": [...]} of undo_cleanup (mcp/cleanup_undo.h),
// or its error text. No session check: a cleanup applied before a restart can
// be undone while its window is open.
app::CommandResult<json::Value> mcp_cleanup_undo(app::AppState& state, std::string_view operation_id);

// The held note ids as a JSON array, in no particular order, or the database
// error's display text.
app::CommandResult<json::Value> mcp_cleanup_held(app::AppState& state);

std::span<const app::CommandEntry> cleanup_undo_commands();

}  // namespace corvane::mcp
