#include "objects/search_commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/invoke.h"
#include "app/states.h"
#include "objects/reader.h"
#include "objects/search.h"

namespace corvane::objects {

namespace {

using app::as_text;

using ObjectsAnswer = std::expected<std::vector<Object>, std::string>;

// ------------------------------------------------------------ command functions
//
// Each holds the AppState lock for its read (the text search the lock of the
// state's reader, objects/reader.h); a lock that a failed task left poisoned is
// taken all the same. No limit is clamped.

ObjectsAnswer search_objects_command(app::AppState& state, const std::string& query,
                                     std::optional<std::int64_t> limit) {
  auto conn = state.db.lock();
  return as_text(search_objects(**conn, query, limit.value_or(kSearchDefaultLimit)));
}

// Thousands of hits are written straight from the rows into the answer text.
// It runs on the command pool and reads through the state's own query-only
// connection, so that neither the window nor the other commands wait for it;
// the workspace connection stands in when no second one can be had.
std::expected<json::Value, std::string> search_objects_text_command(
    app::AppState& state, const std::string& query, std::optional<std::int64_t> limit) {
  const std::int64_t cap = limit.value_or(kTextSearchDefaultLimit);
  return as_text(on_reader(
      state, [&](sqlite::Connection& conn) { return search_objects_text_json(conn, query, cap); }));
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
