#include "db/database.h"

#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/migrations.h"
#include "db/outbox_trigger.h"
#include "db/read_indexes.h"

namespace corvane::db {
namespace {

// The page cache of a workspace connection. The text search and the object
// lists read every live object whole; with SQLite's default of 2 MB a
// workspace of a few thousand notes no longer fits, and each search read the
// file again through the kernel. Pages are cached only as they are read, so a
// small workspace uses no more than before.
constexpr const char* kOpenPragmas = "PRAGMA foreign_keys = ON; PRAGMA cache_size = -65536;";

using sqlite::Connection;
using sqlite::Error;
using sqlite::Result;

Result<void> run_step(Connection& conn, const Migration& step) {
  if (step.code != nullptr) {
    return step.code(conn);
  }
  return conn.execute_batch(step.sql);
}

Result<void> migrate(Connection& conn, int target_version) {
  if (target_version < 1 || target_version > kSchemaVersion) {
    return std::unexpected(Error{Error::Kind::Sqlite, 0,
                                fmt::format("no schema version {}", target_version)});
  }
  if (auto r = conn.execute_batch("PRAGMA foreign_keys = ON;"); !r) {
    return r;
  }
  if (auto r = conn.execute("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
      !r) {
    return std::unexpected(r.error());
  }
  auto stored = conn.query_row("SELECT version FROM schema_version LIMIT 1", {},
                               [](const sqlite::Row& row) { return row.get_int(0); });
  std::int64_t version = 0;
  if (stored) {
    version = *stored;
  } else if (stored.error().kind != Error::Kind::QueryReturnedNoRows) {
    return std::unexpected(stored.error());
  }
  // A missing row and a row of 0 both start from scratch; in the second case
  // the table then holds two rows, which every later update keeps equal.
  if (!stored || version == 0) {
    if (auto r = conn.execute("INSERT INTO schema_version (version) VALUES (0)"); !r) {
      return std::unexpected(r.error());
    }
  }
  if (version < 0) {
    return std::unexpected(
        Error{Error::Kind::Sqlite, 0, fmt::format("unsupported schema version {}", version)});
  }
  for (std::int64_t step = version + 1; step <= target_version; ++step) {
    const bool was_in_transaction = conn.in_transaction();
    if (auto r = run_step(conn, MIGRATIONS[static_cast<std::size_t>(step - 1)]); !r) {
      // A batch that opened its own transaction (step 33) and failed inside it
      // leaves that transaction open; rolling it back here keeps the step
      // all-or-nothing even when the caller goes on using the connection.
      if (!was_in_transaction && conn.in_transaction()) {
        (void)conn.execute_batch("ROLLBACK;");
      }
      return r;
    }
    if (auto r = conn.execute("UPDATE schema_version SET version = ?1", {step}); !r) {
      return std::unexpected(r.error());
    }
  }
  return {};
}

// The query that tells a file needing no step, no index and no trigger: its
// version is kSchemaVersion, it has every read index and the outbox trigger
// as this program keeps it (?1). The names are part of the text rather than
// bound, so that it is built once.
const std::string& current_file_sql() {
  static const std::string sql = fmt::format(
      "SELECT (SELECT version FROM schema_version LIMIT 1) = {} AND (SELECT count(*) FROM sqlite_master WHERE "
      "type = 'index' AND name IN ('{}')) = {} AND (SELECT sql FROM sqlite_master WHERE type = 'trigger' AND "
      "name = '{}') = ?1",
      kSchemaVersion, fmt::join(kReadIndexNames, "', '"), kReadIndexNames.size(), kOutboxTriggerName);
  return sql;
}

// Whether opening has nothing to do beyond switching on foreign keys: the
// migrations would run no step and write no row, and every read index
// exists. A file it cannot tell about (no schema_version table yet, a busy
// file) takes the full way.
bool needs_nothing(Connection& conn) {
  auto current = conn.query_row(current_file_sql(), {kOutboxTriggerSql},
                                [](const sqlite::Row& row) { return row.get_int(0); });
  return current && *current == 1;
}

}  // namespace

Result<void> run_migrations(Connection& conn) { return migrate(conn, kSchemaVersion); }

Result<void> run_migrations_to(Connection& conn, int target_version) {
  return migrate(conn, target_version);
}

Result<std::unique_ptr<Connection>> open_database(std::string_view path) {
  sqlite::OpenOptions options;
  options.busy_timeout_ms = kWorkspaceBusyTimeoutMs;
  auto conn = Connection::open(path, options);
  if (!conn) {
    return std::unexpected(conn.error());
  }
  // Most opens find a current file: one query instead of the migration
  // runner's and the index checks' statements.
  if (auto r = (*conn)->execute_batch(kOpenPragmas); !r) {
    return std::unexpected(r.error());
  }
  if (needs_nothing(**conn)) {
    return std::move(*conn);
  }
  if (auto r = run_migrations(**conn); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = ensure_read_indexes(**conn); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = ensure_outbox_trigger(**conn); !r) {
    return std::unexpected(r.error());
  }
  return std::move(*conn);
}

}  // namespace corvane::db
