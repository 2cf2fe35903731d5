// The commands of the cleanup review that run to completion: the pending
// requests of the current session (closing those that can no longer run), the
// user's reject of one, and the audit log.
//
// Errors are the texts the page receives. Each command holds AppState's lock
// for its whole run (taken even when a failed task left it poisoned) and
// McpCleanupState's only to copy the session id.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/dispatcher.h"
#include "app/invoke.h"
#include "app/states.h"
#include "common/json.h"

namespace corvane::mcp {

// Items of a request shown in the list; the rest are left out of the view.
inline constexpr std::size_t kListedItemsPerRequest = 20;

// The answer of a reject of a request that was applied.
inline constexpr std::string_view kAlreadyAppliedText = "this request is already applied";

// The pending requests of the current session, oldest first, each with its
// first 20 items, their current objects (null when gone) and their first
// problems (null when none). A pending request of an earlier session, or one
// whose `expires_at` is not after now, is closed as "expired" instead, each in
// its own transaction (earlier closures stay when a later step fails). A
// request row holding a value of the wrong storage class is left out with one
// stderr line "MCP cleanup request skipped: {id}: {error}". Errors: the
// database error's display text.
app::CommandResult<json::Value> mcp_cleanup_list(app::AppState& state, app::McpCleanupState& cleanup);

// Closes the request as "rejected" by the user, with its audit row. Answers
// success also for a request already rejected, expired or in conflict, which
// keeps its status and gets no row. Errors: "request not found", "this request
// belongs to an earlier session", kAlreadyAppliedText, the database error's
// display text (a failed audit insert leaves the request pending).
app::CommandResult<void> mcp_cleanup_reject(app::AppState& state, app::McpCleanupState& cleanup,
                                            std::string_view request_id);

// The audit log, newest first: the `limit` newest rows (100 when none, at most
// 500) together with every "applied" row whose undo window is still open,
// whatever its age; those alone carry `undo_until`. A stored `items` text that
// is not JSON is answered as null. Errors: the database error's display text.
app::CommandResult<json::Value> mcp_cleanup_audit(app::AppState& state, std::optional<std::uint32_t> limit);

std::span<const app::CommandEntry> mcp_cleanup_commands();

}  // namespace corvane::mcp
