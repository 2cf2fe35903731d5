// Long writes (a sync apply, a tabular import) off the window's loop, on a
// connection of their own to the workspace file, so that they hold neither
// AppState's connection nor its lock while they wait for the file or write.
// SQLite's locks keep their transaction apart from the workspace
// connection's; db::WriteWait bounds their waits.
#pragma once

#include <memory>

#include "app/states.h"
#include "common/sqlite.h"

namespace corvane::objects {

// A new connection to the workspace file, opened as db::open_database opens
// it and with the workspace connection's `synchronous` setting, owned by the
// caller; nullptr when the workspace has no file that a second connection
// could open (workspace_file's cases, and a database filled in memory by
// sqlite3_deserialize, whose name is no file): the caller then writes through
// the workspace connection, holding AppState's lock for the whole write.
// Errors: those of opening the file. Takes AppState's lock only briefly.
sqlite::Result<std::unique_ptr<sqlite::Connection>> open_writer(app::AppState& state);

}  // namespace corvane::objects
