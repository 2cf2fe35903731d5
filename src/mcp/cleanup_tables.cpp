/*
 * Defines the tables of the cleanup feature and reports which objects are held back by an
 * operation that can still be undone. The table script runs before the undo records are read, so
 * the query also works on a database that has never seen a cleanup.
 */
#include "mcp/cleanup_tables.h"

#include <string_view>

#include "common/clock.h"
#include "common/json.h"

namespace corvane::mcp {

namespace {

// Can be run repeatedly, since existing tables are skipped. For the same reason, a column added
// here does not reach a database that already has the table. The CHECK on mcp_cleanup_session
// limits it to a single row, with id 1.
constexpr std::string_view kCreateCleanupTables = R"sql(
CREATE TABLE IF NOT EXISTS mcp_cleanup_session (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  session_id TEXT NOT NULL,
  heartbeat_at INTEGER NOT NULL,
  favourite_id TEXT
);
CREATE TABLE IF NOT EXISTS mcp_cleanup_scopes (
  scope_id TEXT PRIMARY KEY,
  enabled_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS mcp_cleanup_requests (
  id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL,
  client TEXT NOT NULL DEFAULT '',
  reason TEXT NOT NULL DEFAULT '',
  scope_id TEXT NOT NULL,
  items TEXT NOT NULL,
  status TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  decided_at INTEGER,
  detail TEXT
);
CREATE TABLE IF NOT EXISTS mcp_cleanup_audit (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  at INTEGER NOT NULL,
  event TEXT NOT NULL,
  request_id TEXT NOT NULL,
  operation_id TEXT,
  client TEXT NOT NULL DEFAULT '',
  reason TEXT NOT NULL DEFAULT '',
  items TEXT NOT NULL DEFAULT '[]',
  outcome TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS mcp_cleanup_deferred_tombstones (
  object_id TEXT PRIMARY KEY,
  deleted_at INTEGER NOT NULL,
  mark INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS mcp_cleanup_undo (
  operation_id TEXT PRIMARY KEY,
  request_id TEXT NOT NULL,
  executed_at INTEGER NOT NULL,
  undo_until INTEGER NOT NULL,
  items TEXT NOT NULL,
  undone_at INTEGER
);
CREATE TABLE IF NOT EXISTS mcp_settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)sql";

}  // namespace

sqlite::Result<void> ensure_cleanup_tables(sqlite::Connection& conn) {
  return conn.execute_batch(kCreateCleanupTables);
}

// A record counts while it has not been undone and its undo_until lies strictly ahead: with
// undo_until 1000 it holds at 999 and no longer at 1000. The set merges ids that occur in several
// records.
sqlite::Result<std::set<std::string>> cleanup_held_object_ids(sqlite::Connection& conn) {
  if (auto r = ensure_cleanup_tables(conn); !r) return std::unexpected(r.error());
  auto items = conn.query_map(
      "SELECT items FROM mcp_cleanup_undo WHERE undone_at IS NULL AND undo_until > ?1",
      {common::now_ms()}, [](const sqlite::Row& row) { return row.get_text(0); });
  if (!items) return std::unexpected(items.error());

  std::set<std::string> held;
  for (const std::string& text : *items) {
    // A damaged record holds nothing rather than blocking deletes for good.
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_array()) continue;
    for (const json::Value& item : parsed->as_array()) {
      const json::Value* id = item.find("id");
      // An entry without a string id is skipped on its own; the other entries of the record still
      // count.
      if (id != nullptr && id->is_string()) held.insert(id->as_string());
    }
  }
  return held;
}

}  // namespace corvane::mcp
