#include "sync/apply_commands.h"

#include "app/invoke.h"
#include "app/states.h"
#include "db/database.h"
#include "objects/writer.h"
#include "sync/apply.h"

namespace corvane::sync {

namespace {

// Runs on the command pool. On a workspace file the apply has a connection
// of its own and leaves the workspace connection free, so the window's
// commands go on while it waits for a busy file and while it works; SQLite's
// locks keep its transaction apart from theirs. A workspace without a file
// that a second connection could open is applied through the workspace
// connection, holding the AppState lock for the whole apply (a lock that a
// failed task left poisoned is taken all the same).
app::CommandResult<SyncApplyResult> sync_apply_command(app::AppState& state,
                                                       const SyncApplyRequest& request) {
  auto writer = objects::open_writer(state);
  if (!writer) {
    return std::unexpected(writer.error().to_string());
  }
  if (*writer == nullptr) {
    auto conn = state.db.lock();
    return app::as_text(apply_sync_request(**conn, request));
  }
  return app::as_text(apply_sync_request_waiting(**writer, request, db::kWorkspaceBusyTimeoutMs));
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
