#include "sync/apply_commands.h"

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "app/invoke.h"
#include "app/states.h"
#include "db/database.h"
#include "objects/reader.h"
#include "sync/apply.h"

namespace corvane::sync {

namespace {

// The workspace file, or "" when the workspace connection's database is no
// file that a second connection could open: workspace_file's cases, and a
// database filled in memory by sqlite3_deserialize (whose name is no file).
std::string own_connection_file(app::AppState& state) {
  std::string file = objects::workspace_file(state);
  if (file.empty()) {
    return file;
  }
  auto conn = state.db.lock();
  char* vfs = nullptr;
  if (sqlite3_file_control((*conn)->handle(), "main", SQLITE_FCNTL_VFSNAME, &vfs) != SQLITE_OK || vfs == nullptr) {
    return {};
  }
  const bool in_memory = std::string_view(vfs).starts_with("memdb");
  sqlite3_free(vfs);
  return in_memory ? std::string() : file;
}

// Runs on the command pool. On a workspace file the apply has a connection
// of its own and leaves the workspace connection free, so the window's
// commands go on while it waits for a busy file and while it works; SQLite's
// locks keep its transaction apart from theirs. A workspace without a file
// that a second connection could open is applied through the workspace
// connection, holding the AppState lock for the whole apply (a lock that a
// failed task left poisoned is taken all the same).
app::CommandResult<SyncApplyResult> sync_apply_command(app::AppState& state,
                                                       const SyncApplyRequest& request) {
  const std::string file = own_connection_file(state);
  if (file.empty()) {
    auto conn = state.db.lock();
    return app::as_text(apply_sync_request(**conn, request));
  }
  auto conn = db::open_database(file);
  if (!conn) {
    return std::unexpected(conn.error().to_string());
  }
  return app::as_text(apply_sync_request_waiting(**conn, request, db::kWorkspaceBusyTimeoutMs));
}

void invoke_sync_apply(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  SyncApplyRequest request;
  if (!d.state("state", state) || !d.arg("request", request)) {
    return d.reject();
  }
  app::answer(req, sync_apply_command(*state, request));
}

}  // namespace

std::span<const app::CommandEntry> apply_commands() {
  static constexpr app::CommandEntry kEntries[] = {
      {"sync_apply", app::CommandKind::Async, &invoke_sync_apply},
  };
  return kEntries;
}

}  // namespace corvane::sync
