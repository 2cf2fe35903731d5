/*
 * Connects requests that arrive by name to the backup and restore routines of the database layer.
 * An invoke_ handler decodes whatever state and arguments it needs, calls a helper or a database
 * routine, and turns the result into the reply. The helpers work out the backups folder afresh on
 * each call, so no path is cached here, and they hand errors up as CommandResult values. Making a
 * backup also touches the plugin store, because the live databases get a new epoch once the copy
 * is written. The dispatcher reaches the handlers through the table returned at the end.
 */
#include "db/backup_commands.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "app/invoke.h"
#include "app/opener.h"
#include "app/states.h"
#include "common/form_encoding.h"
#include "common/os_error.h"
#include "db/backup.h"
#include "db/restore.h"
#include "extensions/plugin_store.h"

namespace corvane::db {
namespace fs = std::filesystem;

namespace {

// Only joins the path and does not create the folder; a caller that needs it to exist goes through
// backups_directory.
app::CommandResult<fs::path> backups_folder(const app::AppHandle& app) {
  auto dir = app::resolve_app_data_dir(app);
  if (!dir) return std::unexpected(dir.error());
  return *dir / kBackupsFolderName;
}

app::CommandResult<std::string> backup_database(const app::AppHandle& app, app::AppState& state,
                                                app::PluginStore& store) {
  auto folder = backups_folder(app);
  if (!folder) return std::unexpected(folder.error());
  const std::uint64_t retention = read_backup_retention(app);
  // Held until the function returns, so nobody else taking this lock can change the workspace
  // between the copy and the epoch rotation. The plugin-store lock comes second; code that needs
  // both must keep this order, or two threads could wait for each other forever.
  auto db = state.db.lock();
  auto written = create_backup(**db, *folder, retention);
  if (!written) return std::unexpected(written.error());
  // The live databases now carry an epoch that no backup file has; a failure
  // only costs one more plugin-store reset at a later start.
  auto store_conn = store.db.lock();
  if (auto rotated = extensions::rotate_workspace_epoch(**db, **store_conn); !rotated) {
    std::fputs(fmt::format("plugin store epoch rotation failed: {}\n", rotated.error().to_string())
                   .c_str(),
               stderr);
  }
  return path_text(*written);
}

app::CommandResult<std::string> backups_directory(const app::AppHandle& app) {
  auto folder = backups_folder(app);
  if (!folder) return std::unexpected(folder.error());
  std::error_code ec;
  // A folder that already exists is not an error and leaves ec clear.
  fs::create_directories(*folder, ec);
  if (ec) return std::unexpected(common::os_error_text(ec));
  return path_text(*folder);
}

// Opens the backups folder (made first when missing) in the desktop's file
// browser. The page names no path, so it cannot open anything else.
app::CommandResult<void> open_backups_directory(const app::AppHandle& app) {
  auto folder = backups_directory(app);
  if (!folder) return std::unexpected(folder.error());
  // Null when no opener is registered, which is answered as an ordinary command error.
  auto* opener = app.try_state<app::Opener>();
  if (opener == nullptr) return std::unexpected(std::string("no file browser"));
  return opener->open_url(common::file_uri(*folder));
}

app::CommandResult<std::vector<BackupFile>> list_backups(const app::AppHandle& app) {
  auto folder = backups_folder(app);
  if (!folder) return std::unexpected(folder.error());
  return list_backup_files(*folder);
}

app::CommandResult<void> delete_backup(const app::AppHandle& app, const std::string& path) {
  auto folder = backups_folder(app);
  if (!folder) return std::unexpected(folder.error());
  return delete_backup_file(*folder, path);
}

void invoke_backup_database(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  app::PluginStore* store = nullptr;
  // Both pointers stay null until their lookup succeeds, so they may be dereferenced only past
  // this check.
  if (!d.state("state", state) || !d.state("store", store)) return d.reject();
  app::answer(req, backup_database(app, *state, *store));
}

void invoke_get_backup_retention(app::AppHandle& app, app::Request& req) {
  // The retention is read as a plain number, so it is wrapped here to give answer the result type
  // it gets from the other commands.
  app::answer(req, app::CommandResult<std::uint64_t>(read_backup_retention(app)));
}

void invoke_set_backup_retention(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  std::uint64_t value = 0;
  // The initial 0 is never written: without a decoded value the request is rejected first.
  if (!d.arg("value", value)) return d.reject();
  app::answer(req, write_backup_retention(app, value));
}

void invoke_backups_directory(app::AppHandle& app, app::Request& req) {
  app::answer(req, backups_directory(app));
}

void invoke_open_backups_directory(app::AppHandle& app, app::Request& req) {
  app::answer(req, open_backups_directory(app));
}

void invoke_delete_backup(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  std::string path;
  if (!d.arg("path", path)) return d.reject();
  app::answer(req, delete_backup(app, path));
}

void invoke_list_backups(app::AppHandle& app, app::Request& req) {
  app::answer(req, list_backups(app));
}

void invoke_restore_database(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  app::PluginStore* store = nullptr;
  app::McpCleanupState* cleanup = nullptr;
  std::string backup_path;
  // The quoted argument names are part of the contract with the caller, which sends "backupPath"
  // and not backup_path.
  if (!d.state("state", state) || !d.state("store", store) || !d.state("cleanup", cleanup) ||
      !d.arg("backupPath", backup_path)) {
    return d.reject();
  }
  app::answer(req, restore_database(app, *state, *store, *cleanup, backup_path));
}

}  // namespace

std::span<const app::CommandEntry> backup_commands() {
  using K = app::CommandKind;
  // Static storage keeps the entries alive after the return; the span only points at them.
  static constexpr app::CommandEntry kEntries[] = {
      {"backup_database", K::Sync, &invoke_backup_database},
      {"backups_directory", K::Sync, &invoke_backups_directory},
      {"delete_backup", K::Sync, &invoke_delete_backup},
      {"get_backup_retention", K::Sync, &invoke_get_backup_retention},
      {"list_backups", K::Sync, &invoke_list_backups},
      {"open_backups_directory", K::Sync, &invoke_open_backups_directory},
      {"restore_database", K::Sync, &invoke_restore_database},
      {"set_backup_retention", K::Sync, &invoke_set_backup_retention},
  };
  return kEntries;
}

}  // namespace corvane::db
