#include "objects/search_commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "app/invoke.h"
#include "app/states.h"
#include "db/database.h"
#include "objects/search.h"

namespace corvane::objects {

namespace {

using app::as_text;

using ObjectsAnswer = std::expected<std::vector<Object>, std::string>;

// ------------------------------------------------------------ command functions
//
// Each holds the AppState lock for its read (the text search the lock of the
// state's own reader, see below); a lock that a failed task left poisoned is
// taken all the same. No limit is clamped.

ObjectsAnswer search_objects_command(app::AppState& state, const std::string& query,
                                     std::optional<std::int64_t> limit) {
  auto conn = state.db.lock();
  return as_text(search_objects(**conn, query, limit.value_or(kSearchDefaultLimit)));
}

bool has_moved(sqlite::Connection& conn) {
  int moved = 0;
  return sqlite3_file_control(conn.handle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
         moved != 0;
}

// The file of the workspace connection, or "" when a second connection could
// not see what it sees: an in-memory or temporary database, or a file that
// was deleted or replaced under it.
std::string workspace_file(app::AppState& state) {
  auto conn = state.db.lock();
  const char* name = sqlite3_db_filename((*conn)->handle(), "main");
  if (name == nullptr || *name == '\0' || has_moved(**conn)) return {};
  return name;
}

// Keeps `reader` open on `file`, opening it anew when it is on another file
// or none; false when it cannot be opened. The file is never created, and the
// connection refuses writes; it is opened for writing all the same, so that
// a journal left by a crash can be rolled back.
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
  // The search reads every live object whole: the same page cache as the
  // workspace connection keeps it off the disk.
  if (!(*opened)->execute_batch("PRAGMA query_only = ON; PRAGMA cache_size = -65536;")) {
    return false;
  }
  reader = std::move(*opened);
  return true;
}

// Thousands of hits are written straight from the rows into the answer text.
// It runs on the command pool and reads through the state's own query-only
// connection, so that neither the window nor the other commands wait for it;
// the workspace connection stands in when no second one can be had.
std::expected<json::Value, std::string> search_objects_text_command(
    app::AppState& state, const std::string& query, std::optional<std::int64_t> limit) {
  const std::int64_t cap = limit.value_or(kTextSearchDefaultLimit);
  if (const std::string file = workspace_file(state); !file.empty()) {
    auto reader = state.text_reader.lock();
    if (ready_reader(*reader, file)) return as_text(search_objects_text_json(**reader, query, cap));
  }
  auto conn = state.db.lock();
  return as_text(search_objects_text_json(**conn, query, cap));
}

ObjectsAnswer find_objects_by_title_command(app::AppState& state, const std::string& query,
                                            std::optional<bool> exact,
                                            std::optional<std::int64_t> limit) {
  auto conn = state.db.lock();
  return as_text(find_objects_by_title(**conn, query, exact.value_or(false),
                                       limit.value_or(kTitleLookupDefaultLimit)));
}

// ------------------------------------------------------------ adapters

using app::AppHandle;
using app::AppState;
using app::Decoder;
using app::Request;

// The adapter of a command that takes `query` and an optional `limit`.
template <auto Command>
void invoke_query_with_limit(AppHandle& app, Request& req) {
  Decoder d(app, req);
  AppState* state = nullptr;
  std::string query;
  std::optional<std::int64_t> limit;
  if (!d.state("state", state) || !d.arg("query", query) || !d.arg("limit", limit)) {
    return d.reject();
  }
  app::answer(req, Command(*state, query, limit));
}

void invoke_find_objects_by_title(AppHandle& app, Request& req) {
  Decoder d(app, req);
  AppState* state = nullptr;
  std::string query;
  std::optional<bool> exact;
  std::optional<std::int64_t> limit;
  if (!d.state("state", state) || !d.arg("query", query) || !d.arg("exact", exact) ||
      !d.arg("limit", limit)) {
    return d.reject();
  }
  app::answer(req, find_objects_by_title_command(*state, query, exact, limit));
}

}  // namespace

std::span<const app::CommandEntry> search_commands() {
  using K = app::CommandKind;
  static constexpr app::CommandEntry kEntries[] = {
      {"search_objects", K::Sync, &invoke_query_with_limit<&search_objects_command>},
      {"search_objects_text", K::Async, &invoke_query_with_limit<&search_objects_text_command>},
      {"find_objects_by_title", K::Sync, &invoke_find_objects_by_title},
  };
  return kEntries;
}

}  // namespace corvane::objects
