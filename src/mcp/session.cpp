/*
 * Keeps the one session row: one function writes it, the other reads the favourite back while the
 * row still carries the caller's session id. The write creates the tables first; the read does not
 * and relies on them being there.
 */
#include "mcp/session.h"

#include "common/clock.h"
#include "mcp/cleanup_tables.h"

namespace corvane::mcp {

std::int64_t mcp_cleanup::now_ms() { return common::now_ms(); }

sqlite::Result<void> upsert_cleanup_session(sqlite::Connection& conn, std::string_view session_id,
                                            const std::optional<std::string>& favourite_id) {
  if (auto r = ensure_cleanup_tables(conn); !r) {
    return r;
  }
  // The fixed id 1 turns a second insert into an update. After session A and then session B write,
  // a lookup for A finds no row.
  auto written = conn.execute(
      "INSERT INTO mcp_cleanup_session (id, session_id, heartbeat_at, favourite_id) VALUES (1, ?1, ?2, ?3)\n"
      "ON CONFLICT(id) DO UPDATE SET session_id = excluded.session_id, heartbeat_at = excluded.heartbeat_at,\n"
      "favourite_id = excluded.favourite_id",
      {session_id, mcp_cleanup::now_ms(), favourite_id});
  if (!written) {
    return std::unexpected(written.error());
  }
  return {};
}

sqlite::Result<std::optional<std::string>> current_favourite_id(sqlite::Connection& conn,
                                                                std::string_view session_id) {
  auto row = conn.query_optional_row(
      "SELECT favourite_id FROM mcp_cleanup_session WHERE id = 1 AND session_id = ?1", {session_id},
      [](const sqlite::Row& r) { return r.get_opt_text(0); });
  if (!row) {
    return std::unexpected(row.error());
  }
  // The outer optional is the row, the inner one the column.
  if (!*row) {
    return std::optional<std::string>();
  }
  return std::move(**row);
}

}  // namespace corvane::mcp
