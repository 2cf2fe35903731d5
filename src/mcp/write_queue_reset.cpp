/*
 * Counts the unanswered write requests and, in a separate call, clears the queue tables. The reset
 * does not count for itself: the caller carries the number over, and it decides whether an audit
 * row is written. Deletion and audit row share one transaction, so neither is kept without the
 * other.
 */
#include "mcp/write_queue_reset.h"

#include <fmt/format.h>

#include "common/clock.h"
#include "mcp/cleanup_tables.h"

namespace corvane::mcp {

sqlite::Result<std::uint64_t> count_pending_mcp_writes(sqlite::Connection& conn) {
  auto count = conn.query_row("SELECT COUNT(*) FROM mcp_write_requests WHERE response IS NULL", {},
                              [](const sqlite::Row& row) { return row.get_int(0); });
  if (!count) return std::unexpected(count.error());
  // COUNT(*) is never negative, so the cast keeps the value.
  return static_cast<std::uint64_t>(*count);
}

std::string dropped_writes_outcome(std::uint64_t dropped) {
  return fmt::format("Backup restore dropped {} queued MCP write(s).", dropped);
}

sqlite::Result<void> reset_mcp_write_queue(sqlite::Connection& conn, std::uint64_t dropped) {
  // The MCP server writes the same file, so the write lock is taken up front.
  auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Mode::Immediate);
  if (!tx) return std::unexpected(tx.error());
  if (auto r = conn.execute_batch(
          "DELETE FROM mcp_write_requests; DELETE FROM mcp_write_events; "
          "DELETE FROM mcp_write_session;");
      !r) {
    // Returning without a commit lets the guard roll the deletions back.
    return r;
  }
  if (dropped != 0) {
    // Must come before the insert, which needs the audit table to exist.
    if (auto r = ensure_cleanup_tables(conn); !r) return r;
    auto inserted = conn.execute(
        "INSERT INTO mcp_cleanup_audit (at, event, request_id, client, reason, items, outcome)\n"
        "VALUES (?1, 'write_failed', '', '', '', '[]', ?2)",
        {common::now_ms(), dropped_writes_outcome(dropped)});
    if (!inserted) return std::unexpected(inserted.error());
  }
  return tx->commit();
}

}  // namespace corvane::mcp
