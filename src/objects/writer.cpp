#include "objects/writer.h"

#include <sqlite3.h>

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "db/database.h"
#include "objects/reader.h"

namespace corvane::objects {

namespace {

// The workspace connection's `synchronous` level (0 to 3), or -1 when it
// cannot be read. Benchmarks and tests that turn syncing off for the
// workspace get the same from its writers.
int synchronous_level(sqlite::Connection& conn) {
  auto level = conn.query_row("PRAGMA synchronous", {}, [](const sqlite::Row& row) { return row.get_int(0); });
  return level && *level >= 0 ? static_cast<int>(*level) : -1;
}

bool in_memory(sqlite::Connection& conn) {
  char* vfs = nullptr;
  if (sqlite3_file_control(conn.handle(), "main", SQLITE_FCNTL_VFSNAME, &vfs) != SQLITE_OK || vfs == nullptr) {
    return true;
  }
  const bool memdb = std::string_view(vfs).starts_with("memdb");
  sqlite3_free(vfs);
  return memdb;
}

}  // namespace

sqlite::Result<std::unique_ptr<sqlite::Connection>> open_writer(app::AppState& state) {
  const std::string file = workspace_file(state);
  if (file.empty()) {
    return nullptr;
  }
  int level = -1;
  {
    auto conn = state.db.lock();
    if (in_memory(**conn)) {
      return nullptr;
    }
    level = synchronous_level(**conn);
  }
  auto writer = db::open_database(file);
  if (!writer) {
    return std::unexpected(std::move(writer.error()));
  }
  if (level >= 0) {
    if (auto set = (*writer)->execute_batch(fmt::format("PRAGMA synchronous = {};", level)); !set) {
      return std::unexpected(std::move(set.error()));
    }
  }
  return std::move(*writer);
}

}  // namespace corvane::objects
