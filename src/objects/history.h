// History: snapshots of objects kept in `history` so that earlier versions can
// be shown and put back.
//
// Every writer records through record_history_entry (after its change) and,
// where it edits through update_object, ensure_history_baseline (with the state
// before the change). None of these opens a transaction: inside the caller's
// transaction the change and its entries commit or roll back together.
// Database errors are returned unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/sqlite.h"
#include "objects/object.h"
#include "objects/store_error.h"

namespace corvane::objects {

// Where an entry came from; stored as "local", "sync", "restore", "baseline".
enum class HistorySource { Local, Sync, Restore, Baseline };
std::string_view history_source_text(HistorySource source);

// The writer the interface's editor passes; only its saves merge.
inline constexpr std::string_view kEditorWriter = "editor";

// Largest snapshot stored, in bytes of UTF-8; a longer one is not recorded.
inline constexpr std::size_t HISTORY_SNAPSHOT_CAP = 2'097'152;
// An editor save replaces the newest entry while it comes within this distance
// of the run's first save (session_start) ...
inline constexpr std::int64_t HISTORY_MERGE_SPAN_MS = 1'799'999;
// ... and within this distance of the newest entry's own time.
inline constexpr std::int64_t HISTORY_MERGE_IDLE_MS = 299'999;
// Entries kept per object: sync ones, and all other sources together.
inline constexpr std::int64_t HISTORY_KEEP_SYNC = 10;
inline constexpr std::int64_t HISTORY_KEEP_OTHER = 50;

// The snapshot text of an object: compact JSON {"content":…,"props":…,"title":…}
// with each member a string; props pass through strip_hidden_props. Never fails.
std::string history_snapshot(const Object& object);

// The newest entry of an object, as far as merging needs it.
struct NewestHistoryEntry {
  std::int64_t ts = 0;
  std::optional<std::int64_t> session_start;
  std::string source;
  std::optional<std::string> writer;
};

// Whether a local editor save at `now` replaces `newest`: it must be a local
// editor entry with a session start, and `now` must lie 0..SPAN after its
// session start and 0..IDLE after its time (a clock that went back never
// merges). Pure.
bool history_entry_merges(const NewestHistoryEntry& newest, std::int64_t now);

// Records `object` (its state after the caller's change) as an entry with
// `source` (Local, Sync or Restore) and `writer` (stored for every source).
// A local editor save merges into the newest entry when history_entry_merges
// says so (only its patch and ts change); otherwise a row is inserted with
// session_start = ts = now and the object's list is trimmed to the newest 10
// sync and 50 other entries. A snapshot over HISTORY_SNAPSHOT_CAP is not
// recorded: the line "history: {id} is {n} bytes, over the snapshot cap; not
// recorded" goes to stderr and the call succeeds.
sqlite::Result<void> record_history_entry(sqlite::Connection& conn, const Object& object,
                                          HistorySource source,
                                          std::optional<std::string_view> writer);

// Stores `before` (the state before the caller's change) as a "baseline" entry
// stamped with its updated_at, unless the object has entries already, is blank
// (content and props each empty or "{}") or its snapshot is over the cap.
sqlite::Result<void> ensure_history_baseline(sqlite::Connection& conn, const Object& before);

// Trims the whole workspace's history to `budget` characters of snapshot
// (SQLite's length()): sync entries go first, then the oldest others, until
// the excess is covered. Answers how many entries were deleted.
sqlite::Result<std::int64_t> prune_history_to_budget(sqlite::Connection& conn, std::int64_t budget);

// One row of an object's history list.
struct HistorySummary {
  std::int64_t id = 0;
  std::int64_t ts = 0;
  std::string source;
  std::int64_t size = 0;  // characters of the snapshot, as SQLite's length() counts
  // {"id","ts","source","size"} in that order.
  json::Value to_json() const;
};

// One entry with its snapshot.
struct HistoryEntry {
  std::int64_t id = 0;
  std::int64_t ts = 0;
  std::string source;
  std::string patch;
  // {"id","ts","source","patch"} in that order.
  json::Value to_json() const;
};

// The list limit when none is given, and the range a given one is clamped to.
inline constexpr std::int64_t kHistoryListDefault = 50;
inline constexpr std::int64_t kHistoryListMax = 100;

// The object's entries, newest first, at most `limit` (taken as given).
sqlite::Result<std::vector<HistorySummary>> list_history(sqlite::Connection& conn,
                                                         std::string_view object_id,
                                                         std::int64_t limit);

// Entry `id` of the object, or none (also when the entry belongs to another).
sqlite::Result<std::optional<HistoryEntry>> get_history_entry(sqlite::Connection& conn,
                                                              std::string_view object_id,
                                                              std::int64_t id);

// Deletes entry `id` of the object; whether a row went.
sqlite::Result<bool> delete_history_entry(sqlite::Connection& conn, std::string_view object_id,
                                          std::int64_t id);

// Deletes every entry of the object; how many went.
sqlite::Result<std::int64_t> clear_history(sqlite::Connection& conn, std::string_view object_id);

}  // namespace corvane::objects
