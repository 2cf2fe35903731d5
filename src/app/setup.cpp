#include "app/setup.h"

#include <fmt/format.h>

#include <cstdio>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/states.h"
#include "common/os_error.h"
#include "common/sqlite.h"
#include "common/text.h"
#include "common/uuid.h"
#include "db/backup.h"
#include "db/database.h"
#include "db/leftovers.h"
#include "extensions/plugin_store.h"
#include "files/media_import.h"
#include "mcp/poller.h"
#include "sync/journal.h"

namespace corvane::app {

namespace {

namespace fs = std::filesystem;

// SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX: a missing file
// stays missing.
constexpr int kReadOnlyFlags = 0x8041;

// The last schema version before the steps that rewrite stored data for good;
// files from 1 up to this one get a copy before they are migrated.
constexpr int kLastVersionBeforeRewrites = db::kSchemaVersion - 1;

void print_line(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

SetupError fatal(std::string message) { return SetupError{SetupError::Kind::Fatal, std::move(message)}; }

std::unique_ptr<sqlite::Connection> open_read_only(const fs::path& path) {
  sqlite::OpenOptions options;
  options.flags = kReadOnlyFlags;
  auto conn = sqlite::Connection::open(path.native(), options);
  if (!conn) {
    return nullptr;
  }
  return std::move(*conn);
}

// The migration's data steps change stored values in place, and the Part's
// start-up backup is only taken after them: without this copy a file from an
// older release could not be had back as it was. A file that cannot be read
// here is left to open_database, which reports it.
void copy_before_migration(const AppHandle& app, const fs::path& db_path, const fs::path& backups) {
  const int version = stored_schema_version(db_path);
  if (version < 1 || version > kLastVersionBeforeRewrites) {
    return;
  }
  auto conn = open_read_only(db_path);
  if (!conn) {
    return;
  }
  if (auto copied = db::create_backup(*conn, backups, db::read_backup_retention(app)); !copied) {
    print_line(fmt::format("pre-migration backup failed: {}", copied.error()));
  }
}

void take_startup_backup(const AppHandle& app, const fs::path& db_path, const fs::path& backups,
                         sqlite::Connection& main, sqlite::Connection& store) {
  // Without readable metadata of the file the step is skipped, silently.
  std::error_code ec;
  const auto status = fs::status(db_path, ec);
  if (ec || !fs::exists(status)) {
    return;
  }
  auto backup = db::create_backup(main, backups, db::read_backup_retention(app));
  if (!backup) {
    print_line(fmt::format("startup backup failed: {}", backup.error()));
    return;
  }
  // The new backup keeps the old epoch, so a database put back from it no
  // longer matches the store and the store is emptied then.
  if (auto rotated = extensions::rotate_workspace_epoch(main, store); !rotated) {
    print_line(fmt::format("plugin store epoch rotation failed: {}", rotated.error().to_string()));
  }
}

}  // namespace

int stored_schema_version(const fs::path& path) {
  auto conn = open_read_only(path);
  if (!conn) {
    return 0;
  }
  auto version = conn->query_row("SELECT version FROM schema_version LIMIT 1", {},
                                 [](const sqlite::Row& row) { return row.get_int(0); });
  if (!version || *version < 0) {
    return 0;
  }
  return *version > db::kSchemaVersion ? db::kSchemaVersion + 1 : static_cast<int>(*version);
}

std::expected<void, SetupError> setup_app(AppHandle& app) {
  auto dir = resolve_app_data_dir(app);
  if (!dir) {
    return std::unexpected(fatal(fmt::format("no app data dir: {}", dir.error())));
  }
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) {
    return std::unexpected(SetupError{SetupError::Kind::Failed, common::os_error_text(ec)});
  }

  db::remove_interrupted_leftovers(*dir);
  const fs::path db_path = *dir / db::kDatabaseFileName;
  const fs::path backups = *dir / db::kBackupsFolderName;
  if (!common::is_valid_utf8(db_path.native())) {
    return std::unexpected(fatal("db path not utf8"));
  }
  copy_before_migration(app, db_path, backups);
  auto opened = db::open_database(db_path.native());
  if (!opened) {
    return std::unexpected(fatal(fmt::format("failed to open database: {}", opened.error().to_string())));
  }
  std::unique_ptr<sqlite::Connection> main = std::move(*opened);
  if (auto pruned = sync::prune_outbox(*main); !pruned) {
    print_line(fmt::format("outbox prune failed: {}", pruned.error().to_string()));
  }

  const fs::path store_path = *dir / extensions::kPluginStoreFileName;
  if (!common::is_valid_utf8(store_path.native())) {
    return std::unexpected(fatal("store path not utf8"));
  }
  std::unique_ptr<sqlite::Connection> store = extensions::open_plugin_store_or_memory(store_path);
  extensions::run_plugin_store_startup_checks(*main, store, *dir);

  take_startup_backup(app, db_path, backups, *main, *store);

  app.manage(std::make_shared<AppState>(std::move(main)));
  app.manage(std::make_shared<PluginStore>(std::move(store)));
  app.manage(std::make_shared<PendingUpdate>());
  app.manage(std::make_shared<OfficialInstalls>());
  app.manage(std::make_shared<McpCleanupState>(common::new_uuid_v4_text()));
  app.manage(std::make_shared<files::media_import::ImportNetwork>(files::media_import::system_network()));
  return {};
}

std::expected<void, std::string> start_mcp_write_poller(AppHandle& app) {
  if (app.try_state<mcp::WritePoller>() != nullptr) {
    return {};
  }
  auto poller = std::make_shared<mcp::WritePoller>(app);
  app.manage(poller);
  try {
    poller->start();
  } catch (const std::system_error& e) {
    return std::unexpected(fmt::format("failed to spawn thread: {}", e.what()));
  }
  return {};
}

}  // namespace corvane::app
