#include "sync/apply_commands.h"

#include "app/invoke.h"
#include "app/states.h"
#include "sync/apply.h"

namespace corvane::sync {

namespace {

// Holds the AppState lock for the whole apply (a lock that a failed task left
// poisoned is taken all the same), so no other command of the application
// writes between its BEGIN and COMMIT.
app::CommandResult<SyncApplyResult> sync_apply_command(app::AppState& state,
                                                       const SyncApplyRequest& request) {
  auto conn = state.db.lock();
  return app::as_text(apply_sync_request(**conn, request));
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
      {"sync_apply", app::CommandKind::Sync, &invoke_sync_apply},
  };
  return kEntries;
}

}  // namespace corvane::sync
