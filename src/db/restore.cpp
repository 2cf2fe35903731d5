#include "db/restore.h"

#include <sqlite3.h>

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "common/os_error.h"
#include "common/text.h"
#include "common/uuid.h"
#include "db/database.h"
#include "db/read_indexes.h"
#include "extensions/plugin_store.h"
#include "mcp/write_queue_reset.h"

namespace corvane::db {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStagingInfix = ".restore-";
constexpr std::string_view kStagingSuffix = ".staging";

std::string missing_backup_text(std::string_view path) {
  return fmt::format("backup file does not exist: {}", path);
}

// The live file's name as the staging name uses it.
std::string live_file_name(const fs::path& live_path) {
  const std::string name = live_path.filename().native();
  if (name.empty() || !common::is_valid_utf8(name)) return kDatabaseFileName;
  return name;
}

// Removes the staging file when it goes out of scope, whatever the outcome: a
// verified copy is only ever read from it, never installed by a rename.
class StagingFile {
 public:
  explicit StagingFile(fs::path path) : path_(std::move(path)) {}
  StagingFile(const StagingFile&) = delete;
  StagingFile& operator=(const StagingFile&) = delete;
  ~StagingFile() {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Checks the staged copy: the first line of PRAGMA integrity_check must be "ok".
TextResult<void> validate_staged(sqlite::Connection& staged) {
  auto first = staged.query_row("PRAGMA integrity_check", {},
                                [](const sqlite::Row& row) { return row.get_text(0); });
  if (!first) {
    return std::unexpected(fmt::format("validate staged backup: {}", first.error().to_string()));
  }
  if (common::ascii_lower(*first) != "ok") {
    return std::unexpected(fmt::format("SQLite integrity check failed: {}", *first));
  }
  return {};
}

// Copies every page of `source` into `live` in one step, that is in one write
// transaction on the live file; SQLite rolls it back on any failure.
TextResult<void> copy_into_live(sqlite::Connection& source, sqlite::Connection& live) {
  sqlite3_backup* backup = sqlite3_backup_init(live.handle(), "main", source.handle(), "main");
  if (backup == nullptr) return std::unexpected(std::string(sqlite3_errmsg(live.handle())));
  const int step = sqlite3_backup_step(backup, -1);
  const int finish = sqlite3_backup_finish(backup);
  if (step != SQLITE_DONE || finish != SQLITE_OK) {
    // finish leaves the failure's code and message on the destination.
    return std::unexpected(std::string(sqlite3_errmsg(live.handle())));
  }
  return {};
}

// Whether the file `conn` has open was unlinked or renamed since it was opened
// (SQLite compares the inode at its path with its own).
bool file_has_moved(sqlite::Connection& conn) {
  int moved = 0;
  if (sqlite3_file_control(conn.handle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK) {
    return false;
  }
  return moved != 0;
}

}  // namespace

std::string restore_staging_name(std::string_view live_name, std::string_view uuid) {
  return fmt::format(".{}{}{}{}", live_name, kStagingInfix, uuid, kStagingSuffix);
}

bool is_restore_staging_name(std::string_view name) {
  const std::string prefix = fmt::format(".{}{}", kDatabaseFileName, kStagingInfix);
  if (!name.starts_with(prefix) || !name.ends_with(kStagingSuffix)) return false;
  name.remove_prefix(prefix.size());
  if (name.size() < kStagingSuffix.size()) return false;
  name.remove_suffix(kStagingSuffix.size());
  return common::is_canonical_uuid_text(name);
}

TextResult<void> restore_database_file(const fs::path& backup_path, const fs::path& live_path,
                                       std::unique_ptr<sqlite::Connection>& live) {
  std::error_code ec;
  if (!fs::is_regular_file(backup_path, ec)) {
    return std::unexpected(missing_backup_text(path_text(backup_path)));
  }
  if (backup_path == live_path) {
    return std::unexpected(std::string("backup and destination must be different files"));
  }
  const fs::path folder = live_path.parent_path();
  if (!folder.empty()) {
    fs::create_directories(folder, ec);
    if (ec) {
      return std::unexpected(
          fmt::format("create restore directory: {}", common::os_error_text(ec)));
    }
  }
  StagingFile staging(folder / restore_staging_name(live_file_name(live_path),
                                                   common::new_uuid_v4_text()));
  if (!fs::copy_file(backup_path, staging.path(), ec)) {
    return std::unexpected(
        fmt::format("copy backup to staging: {}", common::os_error_text(ec)));
  }

  sqlite::OpenOptions options;
  options.busy_timeout_ms = std::nullopt;  // nobody else knows this file
  // The native name: a folder that is not UTF-8 is refused rather than replaced
  // by a look-alike name, which would open a new, empty database.
  auto staged = sqlite::Connection::open(staging.path().native(), options);
  if (!staged) {
    return std::unexpected(fmt::format("open staged backup: {}", staged.error().to_string()));
  }
  if (auto ok = validate_staged(**staged); !ok) return ok;
  // Migrating the copy rather than the live file keeps a backup that cannot be
  // brought to the current schema from touching the workspace at all.
  if (auto migrated = run_migrations(**staged); !migrated) {
    return std::unexpected(migrated.error().to_string());
  }
  if (auto indexed = ensure_read_indexes(**staged); !indexed) {
    return std::unexpected(indexed.error().to_string());
  }
  // A live file deleted or replaced by hand while the connection stays open on
  // the old one: the restored contents go to the file at the live path, else
  // they would sit in an unlinked file and the next start would find none.
  std::unique_ptr<sqlite::Connection> reopened;
  if (file_has_moved(*live)) {
    sqlite::OpenOptions live_options;
    live_options.busy_timeout_ms = kWorkspaceBusyTimeoutMs;
    auto opened = sqlite::Connection::open(live_path.native(), live_options);
    if (!opened) return std::unexpected(opened.error().to_string());
    reopened = std::move(*opened);
  }
  if (auto copied = copy_into_live(**staged, reopened ? *reopened : *live); !copied) {
    return copied;
  }
  if (reopened) live = std::move(reopened);
  return {};
}

app::CommandResult<std::string> restore_database(const app::AppHandle& app, app::AppState& state,
                                                 app::PluginStore& store,
                                                 app::McpCleanupState& cleanup,
                                                 const std::string& backup_path) {
  // A new MCP session for every attempt, failed ones included.
  *cleanup.session.lock() = common::new_uuid_v4_text();

  auto dir = app::resolve_app_data_dir(app);
  if (!dir) return std::unexpected(dir.error());
  const fs::path live_path = *dir / kDatabaseFileName;
  std::error_code ec;
  if (!fs::is_regular_file(backup_path, ec)) {
    return std::unexpected(missing_backup_text(backup_path));
  }
  if (fs::path(backup_path) == live_path) {
    return std::unexpected(std::string("backup and live database must be different files"));
  }
  if (!common::is_valid_utf8(live_path.native())) {
    return std::unexpected(std::string("database path is not UTF-8"));
  }

  auto db = state.db.lock();
  auto pending = mcp::count_pending_mcp_writes(**db);
  if (!pending) return std::unexpected(pending.error().to_string());
  if (auto restored = restore_database_file(backup_path, live_path, *db); !restored) {
    return std::unexpected(restored.error());
  }
  sqlite::Connection& live = **db;
  // The staged copy is already at the current schema, so this finds nothing to
  // do, except switching foreign keys on where the connection was opened anew.
  if (auto migrated = run_migrations(live); !migrated) {
    return std::unexpected(migrated.error().to_string());
  }
  if (auto reset = mcp::reset_mcp_write_queue(live, *pending); !reset) {
    return std::unexpected(reset.error().to_string());
  }

  auto store_conn = store.db.lock();
  auto store_reset = extensions::reset_plugin_store(**store_conn, std::nullopt);
  if (store_reset) {
    store_reset = extensions::rotate_workspace_epoch(live, **store_conn);
  }
  if (!store_reset) {
    extensions::use_memory_plugin_store(
        *store_conn, fmt::format("reset after restore failed: {}", store_reset.error().to_string()));
  }
  return path_text(live_path);
}

}  // namespace corvane::db
