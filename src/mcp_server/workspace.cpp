#include "mcp_server/workspace.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include "db/database.h"
#include "mcp/ai_reading.h"

namespace corvane::mcp_server {
namespace {

// This wait applies to each statement: the six DELETE attempts of withdraw() can take about 6 x
// 5000 ms = 30 s against a held lock.
constexpr int kBusyTimeoutMs = 5000;

std::expected<void, std::string> check_schema_version(sqlite::Connection& conn) {
  auto version = conn.query_optional_row("SELECT version FROM schema_version LIMIT 1", {},
                                         [](const sqlite::Row& row) { return row.get_int(0); });
  // A failed query, such as one on a file without this table, ends here. An empty table is no
  // error: it gives an empty inner optional, reported below as "none".
  if (!version) {
    return std::unexpected(fmt::format("not a Corvane workspace: {}", version.error().to_string()));
  }
  if (!*version || **version != db::kSchemaVersion) {
    return std::unexpected(fmt::format("the workspace has schema version {}, this server reads version {}",
                                       *version ? std::to_string(**version) : std::string("none"),
                                       db::kSchemaVersion));
  }
  return {};
}

}  // namespace

std::expected<ServerSettings, std::string> read_server_settings(
    const std::function<std::optional<std::string>(std::string_view)>& lookup) {
  ServerSettings settings;
  auto path = lookup(kDbPathVariable);
  if (!path || path->empty()) {
    return std::unexpected(fmt::format("{} is not set", kDbPathVariable));
  }
  settings.db_path = std::move(*path);
  auto mode = lookup(kApprovalModeVariable);
  // The match is exact, and an unknown value is refused instead of falling back to Normal, so a
  // misspelt mode cannot enable writes.
  if (!mode || mode->empty()) {
    settings.mode = Mode::Normal;
  } else if (*mode == kProposeOnlyMode) {
    settings.mode = Mode::ProposeOnly;
  } else {
    return std::unexpected(fmt::format("{} must be empty or \"{}\", not \"{}\"", kApprovalModeVariable,
                                       kProposeOnlyMode, *mode));
  }
  return settings;
}

std::expected<std::unique_ptr<sqlite::Connection>, std::string> open_workspace(const ServerSettings& settings) {
  // No SQLITE_OPEN_CREATE and no URI names: a mistyped path fails instead of
  // making a new, empty workspace. Read-write even in propose-only mode, so
  // that a journal left by a crash can be rolled back; query_only then
  // refuses every write.
  sqlite::OpenOptions options;
  // NOMUTEX drops SQLite's own lock on the connection, so two threads must not use it at the same
  // time.
  options.flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  options.busy_timeout_ms = kBusyTimeoutMs;
  auto conn = sqlite::Connection::open(settings.db_path, options);
  if (!conn) {
    return std::unexpected(fmt::format("cannot open {}: {}", settings.db_path, conn.error().to_string()));
  }
  if (settings.mode == Mode::ProposeOnly) {
    if (auto r = (*conn)->execute_batch("PRAGMA query_only = ON;"); !r) {
      return std::unexpected(fmt::format("cannot make the connection read-only: {}", r.error().to_string()));
    }
  }
  if (auto checked = check_schema_version(**conn); !checked) {
    return std::unexpected(checked.error());
  }
  if (auto r = mcp::register_ai_reading_rule(**conn); !r) {
    return std::unexpected(r.error().to_string());
  }
  return std::move(*conn);
}

}  // namespace corvane::mcp_server
