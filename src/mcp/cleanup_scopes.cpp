/*
 * Keeps the list of places where cleanup may be proposed and tells whether an object lies in one
 * of them. Loading and validating create the tables first, and storing does so by way of loading.
 * Storing re-reads the list on each call, so its decision rests on the current rows and not on
 * what the caller saw earlier. The membership test checks that the scope is still listed before it
 * climbs the object's parents.
 */
#include "mcp/cleanup_scopes.h"

#include <algorithm>
#include <string>

#include "mcp/cleanup_tables.h"
#include "mcp/session.h"

namespace corvane::mcp {

namespace {

constexpr std::string_view kInvalidScopeText = "only the workspace or an active project can be a cleanup scope";
constexpr std::string_view kConfirmationRequiredText = "Confirmation required to allow AI cleanup in a new scope.";

// `sql` must yield one row with an integer in its first column, as a SELECT EXISTS does; any value
// but 0 is true.
sqlite::Result<bool> read_bool(sqlite::Connection& conn, std::string_view sql, std::string_view id) {
  return conn.query_row(sql, {id}, [](const sqlite::Row& row) -> sqlite::Result<bool> {
    auto value = row.get_int(0);
    if (!value) {
      return std::unexpected(value.error());
    }
    return *value != 0;
  });
}

}  // namespace

sqlite::Result<std::vector<std::string>> load_cleanup_scopes(sqlite::Connection& conn) {
  if (auto tables = ensure_cleanup_tables(conn); !tables) {
    return std::unexpected(tables.error());
  }
  return conn.query_map("SELECT scope_id FROM mcp_cleanup_scopes ORDER BY scope_id", {},
                        [](const sqlite::Row& row) { return row.get_text(0); });
}

std::expected<void, std::string> validate_cleanup_scope(sqlite::Connection& conn, std::string_view scope_id) {
  if (auto tables = ensure_cleanup_tables(conn); !tables) {
    return std::unexpected(tables.error().to_string());
  }
  if (scope_id == kWorkspaceScope) {
    return {};
  }
  // An empty result means that the id is unknown or trashed, and 0 that the object has another
  // type. Both get the same refusal below.
  auto is_project = conn.query_optional_row(
      "SELECT type = 'project' FROM objects WHERE id = ?1 AND trashed_at IS NULL", {scope_id},
      [](const sqlite::Row& row) { return row.get_int(0); });
  if (!is_project) {
    return std::unexpected(is_project.error().to_string());
  }
  if (!*is_project || **is_project == 0) {
    return std::unexpected(std::string(kInvalidScopeText));
  }
  return {};
}

std::expected<void, std::string> store_cleanup_scope(sqlite::Connection& conn, std::string_view scope_id, bool enabled,
                                                     bool confirmed) {
  auto scopes = load_cleanup_scopes(conn);
  if (!scopes) {
    return std::unexpected(scopes.error().to_string());
  }
  const bool listed = std::ranges::find(*scopes, scope_id) != scopes->end();
  // Tested before validation, so an unconfirmed new scope gets the confirmation text even when its
  // id is invalid.
  if (enabled && !confirmed && !listed) {
    return std::unexpected(std::string(kConfirmationRequiredText));
  }
  // A listed scope is withdrawn as it stands, so that the grant of a project
  // trashed or deleted since can still be taken back.
  if (enabled || !listed) {
    if (auto valid = validate_cleanup_scope(conn, scope_id); !valid) {
      return valid;
    }
  }
  // Either statement may change no row and still succeed: allowing a listed scope is ignored, and
  // forbidding an unlisted one finds nothing to delete.
  auto written = enabled ? conn.execute("INSERT OR IGNORE INTO mcp_cleanup_scopes (scope_id, enabled_at) VALUES (?1, ?2)",
                                        {scope_id, mcp_cleanup::now_ms()})
                         : conn.execute("DELETE FROM mcp_cleanup_scopes WHERE scope_id = ?1", {scope_id});
  if (!written) {
    return std::unexpected(written.error().to_string());
  }
  return {};
}

sqlite::Result<bool> in_cleanup_scope(sqlite::Connection& conn, std::string_view object_id, std::string_view scope_id) {
  auto allowed = read_bool(conn, "SELECT EXISTS(SELECT 1 FROM mcp_cleanup_scopes WHERE scope_id = ?1)", scope_id);
  // Passes on either the database error or a plain false. The tables are not created here, so the
  // scopes table must already exist, or this query fails.
  if (!allowed || !*allowed) {
    return allowed;
  }
  if (scope_id == kWorkspaceScope) {
    return true;
  }
  std::string current(object_id);
  // The limit also ends the walk when 'in' relations form a loop. With scope P and a note in F,
  // which is in P, the first lookup gives F and the second gives P, hence true.
  for (int lookup = 0; lookup < kMaxScopeDepth; ++lookup) {
    auto parent = conn.query_optional_row("SELECT to_id FROM relations WHERE from_id = ?1 AND kind = 'in' LIMIT 1",
                                          {current}, [](const sqlite::Row& row) { return row.get_text(0); });
    if (!parent) {
      return std::unexpected(parent.error());
    }
    if (!*parent) {
      return false;
    }
    if (**parent == scope_id) {
      return true;
    }
    current = std::move(**parent);
  }
  // A chain still unresolved after 64 lookups counts as outside.
  return false;
}

}  // namespace corvane::mcp
