#include "sync/export_commands.h"

#include <string>
#include <vector>

#include "app/invoke.h"
#include "app/states.h"
#include "sync/journal.h"
#include "sync/snapshot.h"

namespace corvane::sync {

namespace {

// Both commands hold the AppState lock for their whole work (a lock that a
// failed task left poisoned is taken all the same) and open no transaction.
// The snapshot text goes into the answer as it was written.
app::CommandResult<json::Value> sync_export_command(app::AppState& state) {
  auto conn = state.db.lock();
  auto text = export_snapshot(**conn);
  if (!text) return std::unexpected(text.error().to_string());
  return json::Value(json::Text{std::move(*text)});
}

void invoke_sync_export(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  if (!d.state("state", state)) return d.reject();
  // Moved into the answer rather than copied: the text can be hundreds of MB.
  auto snapshot = sync_export_command(*state);
  if (!snapshot) return req.responder->respond(std::unexpected(std::move(snapshot.error())));
  req.responder->respond(std::move(*snapshot));
}

void invoke_sync_mark_outbox_attempts(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  std::vector<std::string> operation_ids;
  if (!d.state("state", state) || !d.arg("operationIds", operation_ids)) return d.reject();
  auto marked = [&] {
    auto conn = state->db.lock();
    return app::as_text(mark_outbox_attempts(**conn, operation_ids));
  }();
  app::answer(req, marked);
}

}  // namespace

std::span<const app::CommandEntry> export_commands() {
  static constexpr app::CommandEntry kEntries[] = {
      {"sync_export", app::CommandKind::Sync, &invoke_sync_export},
      {"sync_mark_outbox_attempts", app::CommandKind::Sync, &invoke_sync_mark_outbox_attempts},
  };
  return kEntries;
}

}  // namespace corvane::sync
