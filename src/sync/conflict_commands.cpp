/*
 * Makes conflict listing, pair loading, resolving and undoing callable through the command table.
 * Each handler takes the same path: decode the managed state and the arguments, reject the request
 * if one of them fails, do the database work under the AppState lock, and answer with the value or
 * the error text. The handlers hold no state of their own, and the rules for merging live in the
 * functions they call.
 */
#include "sync/conflict_commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/invoke.h"
#include "app/states.h"
#include "sync/conflict_resolve.h"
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

void invoke_sync_conflict_list(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  std::optional<std::int64_t> offset;
  if (!d.state("state", state) || !d.arg("offset", offset)) return d.reject();
  // The lambda limits the lock's scope: `conn` is released when it returns, so the answer goes out
  // without the database being held.
  auto page = [&] {
    auto conn = state->db.lock();
    // A request without an offset reads from 0.
    return app::as_text(list_page(**conn, offset.value_or(0)));
  }();
  app::answer(req, page);
}

void invoke_sync_conflict_pair(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  std::string copy_id;
  std::optional<std::string> original_id;
  // The `||` chain stops at the first value that fails to decode, and no database work has begun
  // by then.
  if (!d.state("state", state) || !d.arg("copyId", copy_id) || !d.arg("originalId", original_id)) {
    return d.reject();
  }
  auto pair = [&] {
    auto conn = state->db.lock();
    return load_pair(**conn, copy_id, original_id);
  }();
  app::answer(req, pair);
}

void invoke_sync_conflict_resolve(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  Resolution request;
  if (!d.state("state", state) || !d.arg("request", request)) {
    return d.reject();
  }
  auto resolved = [&] {
    // Only the lock is taken here; `resolve` begins its own transaction and needs a connection
    // without an open one.
    auto conn = state->db.lock();
    return resolve(**conn, request);
  }();
  app::answer(req, std::move(resolved));
}

void invoke_sync_conflict_undo(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  std::string token;
  if (!d.state("state", state) || !d.arg("token", token)) {
    return d.reject();
  }
  auto undone = [&] {
    auto conn = state->db.lock();
    return undo_resolution(**conn, token);
  }();
  app::answer(req, std::move(undone));
}

}  // namespace

std::span<const app::CommandEntry> conflict_commands() {
  // The returned span points into this array, so it has to be static to outlive the call.
  static constexpr app::CommandEntry kEntries[] = {
      {"sync_conflict_descriptors", app::CommandKind::Sync, &invoke_sync_conflict_descriptors},
      {"sync_conflict_list", app::CommandKind::Sync, &invoke_sync_conflict_list},
      {"sync_conflict_pair", app::CommandKind::Sync, &invoke_sync_conflict_pair},
      {"sync_conflict_resolve", app::CommandKind::Sync, &invoke_sync_conflict_resolve},
      {"sync_conflict_undo", app::CommandKind::Sync, &invoke_sync_conflict_undo},
  };
  return kEntries;
}

}  // namespace corvane::sync
