// The undo of an applied cleanup, and the peer deletions of held notes that
// the sync apply parks until the note is no longer held.
//
// Every operation runs on the caller's connection under the AppState lock the
// caller holds. The held notes themselves are `cleanup_held_object_ids`
// (mcp/cleanup_tables.h).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/sqlite.h"

namespace corvane::mcp {

// The answer of an undo: every item of the undo record in exactly one list,
// each list in the record's item order.
struct CleanupUndoResult {
  std::vector<std::string> restored;
  std::vector<std::string> skipped;
};

// {"restored": [...], "skipped": [...]} in that order.
json::Value cleanup_undo_result_json(const CleanupUndoResult& result);

// Takes the notes of cleanup `operation_id` out of the Trash again, in one
// BEGIN IMMEDIATE transaction: each note whose snapshot version still equals
// the one recorded right after the move and whose `trashed_at` is still the
// recorded one is restored (`updated_at` set to max(now, old + 1), its parked
// peer deletion finished, a new local revision mark given); every other note is skipped and left as it is. The
// record is marked undone and an "undone" audit row written even when its
// items do not parse (both lists empty then).
// Errors: "nothing to undo for this cleanup", "this cleanup was already
// undone", "the 24-hour undo window has passed; the notes are still in the
// Trash", "request not found", or the database error's display text. On any
// error, a failed COMMIT included, the transaction is rolled back before
// returning, so nothing of the undo remains.
std::expected<CleanupUndoResult, std::string> undo_cleanup(sqlite::Connection& conn, std::string_view operation_id);

// A peer's deletion of a held note, parked until the note is settled.
struct DeferredTombstone {
  std::string object_id;
  std::int64_t deleted_at = 0;
  std::int64_t mark = 0;  // the note's local revision mark when first parked; 0 when it had none
  bool operator==(const DeferredTombstone&) const = default;
};

// The functions below REQUIRE the cleanup tables (ensure_cleanup_tables).

// The parked deletion time of `object_id`, none when none is parked.
sqlite::Result<std::optional<std::int64_t>> find_deferred_tombstone(sqlite::Connection& conn,
                                                                    std::string_view object_id);

// Discards the parked deletion of `object_id` so that the note survives it:
// raises the note's `updated_at` to at least max(now, deleted_at + 1) (a note
// that no longer exists is left alone) and removes the parked row.
sqlite::Result<void> finish_deferred_tombstone(sqlite::Connection& conn, std::string_view object_id,
                                               std::int64_t deleted_at);

// Parks a peer's deletion of `object_id`. A note parked already keeps its
// first `mark` and the later of the two deletion times.
sqlite::Result<void> defer_remote_deletion(sqlite::Connection& conn, std::string_view object_id,
                                           std::int64_t deleted_at, std::int64_t mark);

// Every parked deletion, in no particular order.
sqlite::Result<std::vector<DeferredTombstone>> list_deferred_tombstones(sqlite::Connection& conn);

// Removes the parked deletion of `object_id` (after the caller applied it).
sqlite::Result<void> drop_deferred_tombstone(sqlite::Connection& conn, std::string_view object_id);

}  // namespace corvane::mcp
