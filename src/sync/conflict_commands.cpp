#include "sync/conflict_commands.h"

#include <string>
#include <vector>

#include "app/invoke.h"
#include "app/states.h"
#include "sync/sync_conflicts.h"

namespace corvane::sync {

namespace {

// Holds the AppState lock for the read; a lock that a failed task left
// poisoned is taken all the same.
std::expected<std::vector<Descriptor>, std::string> sync_conflict_descriptors_command(
    app::AppState& state) {
  auto conn = state.db.lock();
  auto descriptors = live_descriptors(**conn);
  if (!descriptors) return std::unexpected(descriptors.error().to_string());
  return std::move(*descriptors);
}

void invoke_sync_conflict_descriptors(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  if (!d.state("state", state)) return d.reject();
  app::answer(req, sync_conflict_descriptors_command(*state));
}

}  // namespace

std::span<const app::CommandEntry> conflict_commands() {
  static constexpr app::CommandEntry kEntries[] = {
      {"sync_conflict_descriptors", app::CommandKind::Sync, &invoke_sync_conflict_descriptors},
  };
  return kEntries;
}

}  // namespace corvane::sync
