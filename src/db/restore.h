// Restoring the workspace from a backup file while the application runs.
//
// The backup is copied beside the live file, checked there, brought to the
// current schema, and then copied page by page into the live connection with
// SQLite's online backup API. That copy is one write transaction on the live
// file: if it fails, or the process dies during it, SQLite's journal puts the
// previous contents back, and other processes holding the file open (MCP
// servers) are kept apart by SQLite's locks. The live connection is never
// closed or replaced, so nothing ever stands in for the user's data.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "app/invoke.h"
#include "app/states.h"
#include "common/sqlite.h"
#include "db/backup.h"

namespace corvane::db {

// The staged copy's name beside the live file `live_name`:
// ".{live_name}.restore-{uuid}.staging".
std::string restore_staging_name(std::string_view live_name, std::string_view uuid);

// Whether `name` is exactly the staged copy's name beside corvane.db, with a
// UUID in canonical lower-case form.
bool is_restore_staging_name(std::string_view name);

// Replaces the contents of the live database with a verified copy of
// `backup_path`. `live` holds the connection to `live_path`:
//   - the backup must be an existing regular file ("backup file does not
//     exist: {path}") other than `live_path` ("backup and destination must be
//     different files");
//   - the live file's folder is created when missing ("create restore
//     directory: {e}");
//   - the backup is copied to ".{live name}.restore-{uuid}.staging" in that
//     folder ("copy backup to staging: {e}"), opened ("open staged backup:
//     {e}") and checked with PRAGMA integrity_check ("validate staged backup:
//     {e}" when the check cannot run; "SQLite integrity check failed: {first
//     line}" unless its first line is "ok" in any letter case);
//   - the staged copy is migrated to the current schema and given the read
//     indexes (the migration's or the index's error text) and then copied
//     into the live connection (SQLite's error text).
//     When the file that connection has open is no longer the one at
//     `live_path` (deleted or replaced by hand), the copy goes into a new
//     connection to `live_path`, which then takes the old one's place in
//     `live` (with no migrations run and foreign keys off; the caller runs
//     them).
// The staging file is removed in every case once it exists (a failed removal
// is ignored). On any failure `live` is the same connection holding exactly
// what it held before.
// REQUIRES: the caller holds the lock guarding `live`; `*live` is open and has
// no statement in progress.
TextResult<void> restore_database_file(const std::filesystem::path& backup_path,
                                       const std::filesystem::path& live_path,
                                       std::unique_ptr<sqlite::Connection>& live);

// The command `restore_database`. In order: gives `cleanup` a new session id
// (kept whatever happens next); checks the backup path ("backup file does not
// exist: {backupPath}", "backup and live database must be different files")
// and that the live path is UTF-8 ("database path is not UTF-8"); then, holding
// AppState throughout, counts the queued MCP writes, runs
// restore_database_file, runs the migrations on the live connection, empties
// the MCP write queue (leaving an audit row naming the dropped count) and,
// holding PluginStore inside AppState, resets the plugin store and rotates the
// workspace epoch — falling back to an empty in-memory store ("reset after
// restore failed: {e}") without failing the command.
// Answers the live database's path as text, or the first error's text.
app::CommandResult<std::string> restore_database(const app::AppHandle& app, app::AppState& state,
                                                 app::PluginStore& store,
                                                 app::McpCleanupState& cleanup,
                                                 const std::string& backup_path);

}  // namespace corvane::db
