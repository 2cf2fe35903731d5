#include "objects/reader.h"

#include <sqlite3.h>

#include "db/database.h"

namespace corvane::objects {

namespace {

bool has_moved(sqlite::Connection& conn) {
  int moved = 0;
  return sqlite3_file_control(conn.handle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
         moved != 0;
}

}  // namespace

std::string workspace_file(app::AppState& state) {
  auto conn = state.db.lock();
  const char* name = sqlite3_db_filename((*conn)->handle(), "main");
  if (name == nullptr || *name == '\0' || has_moved(**conn)) return {};
  return name;
}

bool ready_reader(std::unique_ptr<sqlite::Connection>& reader, const std::string& file) {
  if (reader != nullptr) {
    const char* name = sqlite3_db_filename(reader->handle(), "main");
    if (name != nullptr && file == name && !has_moved(*reader)) return true;
    reader.reset();
  }
  sqlite::OpenOptions options;
  options.flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  options.busy_timeout_ms = db::kWorkspaceBusyTimeoutMs;
  auto opened = sqlite::Connection::open(file, options);
  if (!opened) return false;
  // The text search and the object list read every live object whole: the
  // same page cache as the workspace connection keeps them off the disk.
  if (!(*opened)->execute_batch("PRAGMA query_only = ON; PRAGMA cache_size = -65536;")) {
    return false;
  }
  reader = std::move(*opened);
  return true;
}

}  // namespace corvane::objects
