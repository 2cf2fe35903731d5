// What the restore of a backup does to the MCP write queue: it counts the
// writes still waiting in the replaced workspace, and afterwards empties the
// queue of the restored one, leaving an audit row when writes were dropped.
//
// Both run on the caller's connection under the AppState lock the caller holds.
#pragma once

#include <cstdint>
#include <string>

#include "common/sqlite.h"

namespace corvane::mcp {

// The number of unanswered write requests (`response` IS NULL), expired ones
// included, or the database error.
sqlite::Result<std::uint64_t> count_pending_mcp_writes(sqlite::Connection& conn);

// "Backup restore dropped {n} queued MCP write(s)."
std::string dropped_writes_outcome(std::uint64_t dropped);

// In one BEGIN IMMEDIATE transaction: deletes every row of
// `mcp_write_requests`, `mcp_write_events` and `mcp_write_session` (not
// `mcp_write_undo`) and, when `dropped` is not 0, adds one 'write_failed' row to
// `mcp_cleanup_audit` (creating the cleanup tables when missing) whose outcome
// is dropped_writes_outcome(dropped). On any failure nothing is changed and the
// database error is returned.
sqlite::Result<void> reset_mcp_write_queue(sqlite::Connection& conn, std::uint64_t dropped);

}  // namespace corvane::mcp
