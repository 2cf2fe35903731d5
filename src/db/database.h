// The workspace database: opening a file and bringing its schema up to the
// current version. (The clock of stored timestamps is common::now_ms.)
#pragma once

#include <memory>
#include <string_view>

#include "common/sqlite.h"

namespace corvane::db {

// The schema version a file has once every migration step has run.
inline constexpr int kSchemaVersion = 38;

// The busy time-out of every workspace connection, in milliseconds.
inline constexpr int kWorkspaceBusyTimeoutMs = 5000;

// Opens (creating it when missing) the database file at `path` (a file name or a
// "file:" URI), sets the 5-second busy time-out, runs the migrations and adds
// the read indexes the file lacks (db/read_indexes.h) and puts the outbox
// trigger of db/outbox_trigger.h in place (a file above kSchemaVersion is
// left as it is).
// Returns the connection, owned by the caller, or the error of the open, of
// the failing migration step or of an index; in that case no connection is
// returned, and the steps that completed before the failure stay in the file.
sqlite::Result<std::unique_ptr<sqlite::Connection>> open_database(std::string_view path);

// Switches on foreign keys for `conn` and runs every step the file has not had
// yet, writing the version after each one. A file at kSchemaVersion or above is
// left unchanged. A failing step k returns its error with the version at k-1.
sqlite::Result<void> run_migrations(sqlite::Connection& conn);

// As run_migrations, but stops once the file reaches `target_version`
// (1..kSchemaVersion). Meant for tests and fixtures that need a file written by
// an older release; the program itself always runs to kSchemaVersion.
sqlite::Result<void> run_migrations_to(sqlite::Connection& conn, int target_version);

}  // namespace corvane::db
