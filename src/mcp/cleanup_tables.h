// The tables of the AI cleanup feature and the MCP settings, which the
// numbered schema steps do not create, and the notes that an open cleanup
// still holds.
//
// Every operation runs on the caller's connection, under the AppState lock the
// caller holds, and inside whatever transaction the caller has open.
#pragma once

#include <set>
#include <string>

#include "common/sqlite.h"

namespace corvane::mcp {

// Creates whichever of the seven tables is missing (mcp_cleanup_session,
// mcp_cleanup_scopes, mcp_cleanup_requests, mcp_cleanup_audit,
// mcp_cleanup_deferred_tombstones, mcp_cleanup_undo, mcp_settings), in one
// batch; on a file that has them it changes nothing. The batch's failure is
// returned unchanged.
sqlite::Result<void> ensure_cleanup_tables(sqlite::Connection& conn);

// The ids of the notes held by the cleanups whose undo window is still open
// (not undone, `undo_until` later than now): every string `id` of the items of
// those undo records. Items texts that are not a JSON array, and elements
// without a string `id`, add nothing. Creates the tables first when missing.
sqlite::Result<std::set<std::string>> cleanup_held_object_ids(sqlite::Connection& conn);

}  // namespace corvane::mcp
