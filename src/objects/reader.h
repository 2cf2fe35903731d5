// Reads that run off the window's loop, on the command pool, through the
// workspace's query-only second connection (AppState::reader).
//
// Both connections use SQLite's rollback journal on the same file: a write
// that has answered has committed and dropped its locks, so every read begun
// after that answer sees it. A read holds its shared lock only while it runs;
// a write meanwhile waits for it within the busy time-out.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "app/states.h"
#include "common/sqlite.h"

namespace corvane::objects {

// The file of the workspace connection, or "" when a second connection could
// not see what it sees: an in-memory or temporary database, or a file that
// was deleted or replaced under it.
std::string workspace_file(app::AppState& state);

// Keeps `reader` open on `file`, opening it anew when it is on another file
// or none; false when it cannot be opened. The file is never created, and the
// connection refuses writes; it is opened for writing all the same, so that
// a journal left by a crash can be rolled back.
bool ready_reader(std::unique_ptr<sqlite::Connection>& reader, const std::string& file);

// Runs `read` with the state's reader connection, holding its lock (not the
// workspace connection's) for the whole read; with the workspace connection
// itself when no reader can be had.
template <class Read>
auto on_reader(app::AppState& state, Read&& read) {
  if (const std::string file = workspace_file(state); !file.empty()) {
    auto reader = state.reader.lock();
    if (ready_reader(*reader, file)) return std::forward<Read>(read)(**reader);
  }
  auto conn = state.db.lock();
  return std::forward<Read>(read)(**conn);
}

}  // namespace corvane::objects
