/*
 * Offers the change feed to the page as one synchronous command. The adapter decodes the
 * arguments, the helper queries under the database lock, and the events or the error text go back
 * through the request.
 */
#include "files/event_feed_commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/invoke.h"
#include "app/states.h"
#include "files/event_feed.h"

namespace corvane::files {

namespace {

// Holds the AppState lock for the read; a lock that a failed task left
// poisoned is taken all the same.
std::expected<std::vector<IntegrationEvent>, std::string> list_integration_events_command(
    app::AppState& state, std::optional<std::int64_t> after, std::optional<std::int64_t> limit) {
  auto conn = state.db.lock();
  // Only a missing limit becomes 100; a given one, even 0, is left to the query's clamp.
  auto events =
      list_integration_events(**conn, after.value_or(0), limit.value_or(kEventFeedDefaultLimit));
  if (!events) return std::unexpected(events.error().to_string());
  return std::move(*events);
}

void invoke_list_integration_events(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  std::optional<std::int64_t> after;
  std::optional<std::int64_t> limit;
  // Decoding stops at the first failure, so `state` is dereferenced only after its look-up
  // succeeded.
  if (!d.state("state", state) || !d.arg("after", after) || !d.arg("limit", limit)) {
    return d.reject();
  }
  app::answer(req, list_integration_events_command(*state, after, limit));
}

}  // namespace

std::span<const app::CommandEntry> event_feed_commands() {
  // Static, because the returned span still points into the array after the call.
  static constexpr app::CommandEntry kEntries[] = {
      {"list_integration_events", app::CommandKind::Sync, &invoke_list_integration_events},
  };
  return kEntries;
}

}  // namespace corvane::files
