/*
 * Answers the page's request for stored write events through one synchronous command. The handler
 * finds the app state, takes the database lock, drains the events and answers either a JSON array
 * or the error text.
 */
#include "mcp/write_queue_commands.h"

#include <string>
#include <vector>

#include "app/invoke.h"
#include "app/states.h"
#include "mcp/write_queue.h"

namespace corvane::mcp {

namespace {

// Each event is answered as the text write_event_json gives it.
app::CommandResult<json::Value> mcp_take_write_events(app::AppState& state) {
  // The lock lives until the function returns, so the take runs entirely under it.
  auto db = state.db.lock();
  auto events = take_mcp_write_events(**db);
  if (!events) {
    return std::unexpected(std::move(events.error()));
  }
  json::Array out;
  out.reserve(events->size());
  for (const auto& event : *events) {
    out.emplace_back(json::Text{write_event_json(event)});
  }
  return json::Value(std::move(out));
}

void invoke_mcp_take_write_events(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  if (!d.state("state", state)) {
    // `state` is still null here, so the handler has to leave before dereferencing it.
    return d.reject();
  }
  app::answer(req, mcp_take_write_events(*state));
}

}  // namespace

std::span<const app::CommandEntry> mcp_queue_commands() {
  using K = app::CommandKind;
  // Static, because the returned span only points at this table.
  static constexpr app::CommandEntry kEntries[] = {
      {"mcp_take_write_events", K::Sync, &invoke_mcp_take_write_events},
  };
  return kEntries;
}

}  // namespace corvane::mcp
