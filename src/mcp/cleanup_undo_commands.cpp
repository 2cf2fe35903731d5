/*
 * Connects the page to the undo and to the list of held notes: the invoke functions decode the
 * request, and the public functions take the AppState lock, run the database work and turn its
 * outcome into JSON or an error text.
 */
#include "mcp/cleanup_undo_commands.h"

#include <string>
#include <utility>

#include "mcp/cleanup_tables.h"
#include "mcp/cleanup_undo.h"

namespace corvane::mcp {

namespace {

void invoke_mcp_cleanup_undo(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  std::string operation_id;
  // Decoding stops at the first failure, and the request is then rejected before any lock is
  // taken.
  if (!d.state("state", state) || !d.arg("operationId", operation_id)) {
    return d.reject();
  }
  app::answer(req, mcp_cleanup_undo(*state, operation_id));
}

void invoke_mcp_cleanup_held(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  if (!d.state("state", state)) {
    return d.reject();
  }
  app::answer(req, mcp_cleanup_held(*state));
}

}  // namespace

app::CommandResult<json::Value> mcp_cleanup_undo(app::AppState& state, std::string_view operation_id) {
  auto db = state.db.lock();
  auto undone = undo_cleanup(**db, operation_id);
  if (!undone) {
    // Already a display text, unlike the database error in mcp_cleanup_held, which has to be
    // converted.
    return std::unexpected(std::move(undone.error()));
  }
  return cleanup_undo_result_json(*undone);
}

app::CommandResult<json::Value> mcp_cleanup_held(app::AppState& state) {
  auto db = state.db.lock();
  // The result is a set, so a note held by two open cleanups appears once.
  auto held = cleanup_held_object_ids(**db);
  if (!held) {
    return std::unexpected(held.error().to_string());
  }
  json::Array ids;
  ids.reserve(held->size());
  for (const auto& id : *held) {
    ids.push_back(json::Value(id));
  }
  return json::Value(std::move(ids));
}

std::span<const app::CommandEntry> cleanup_undo_commands() {
  using K = app::CommandKind;
  // Static storage, because the returned span points into this array after the function ends.
  static constexpr app::CommandEntry kEntries[] = {
      {"mcp_cleanup_undo", K::Sync, &invoke_mcp_cleanup_undo},
      {"mcp_cleanup_held", K::Sync, &invoke_mcp_cleanup_held},
  };
  return kEntries;
}

}  // namespace corvane::mcp
