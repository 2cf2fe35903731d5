/*
 * Takes the notes of one applied cleanup back out of the Trash and keeps the table of peer
 * deletions parked against held notes. An undo reads its record by operation id, passes the
 * record's JSON items one by one through a version check and a restoring update, then closes the
 * record and writes the audit row before it commits. The two halves meet in restore_item, which
 * settles a parked deletion through the same functions that other callers use. Those functions
 * start no transaction of their own, so inside an undo their writes roll back with it.
 */
#include "mcp/cleanup_undo.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "mcp/cleanup_decisions.h"
#include "mcp/cleanup_request.h"
#include "mcp/cleanup_tables.h"
#include "mcp/session.h"
#include "sync/journal.h"

namespace corvane::mcp {

namespace {

// read_record takes these columns by position, so their order and its indexes 0 to 3 have to
// change together.
constexpr std::string_view kUndoRecord =
    "SELECT request_id, undo_until, items, undone_at FROM mcp_cleanup_undo WHERE operation_id = ?1";
// Like the move, the way back is a new version of the note.
constexpr std::string_view kRestore =
    "UPDATE objects SET trashed_at = NULL, updated_at = MAX(?3, updated_at + 1) WHERE id = ?1 AND trashed_at = ?2";
constexpr std::string_view kCloseRecord = "UPDATE mcp_cleanup_undo SET undone_at = ?2 WHERE operation_id = ?1";

constexpr std::string_view kFindParked = "SELECT deleted_at FROM mcp_cleanup_deferred_tombstones WHERE object_id = ?1";
// MAX keeps an `updated_at` that is already later, and an id without a row updates nothing without
// being an error.
constexpr std::string_view kRaiseUpdatedAt = "UPDATE objects SET updated_at = MAX(updated_at, ?2) WHERE id = ?1";
constexpr std::string_view kDropParked = "DELETE FROM mcp_cleanup_deferred_tombstones WHERE object_id = ?1";
// The conflict branch leaves `mark` out: a row parked with time 500 and mark 7 stays as it is when
// 300 and 9 arrive, and becomes 800 and 7 when 800 and 9 arrive.
constexpr std::string_view kPark =
    "INSERT INTO mcp_cleanup_deferred_tombstones (object_id, deleted_at, mark) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(object_id) DO UPDATE SET deleted_at = MAX(deleted_at, excluded.deleted_at)";
constexpr std::string_view kListParked = "SELECT object_id, deleted_at, mark FROM mcp_cleanup_deferred_tombstones";

constexpr std::string_view kNothingToUndo = "nothing to undo for this cleanup";
constexpr std::string_view kAlreadyUndone = "this cleanup was already undone";
// The hours are wording only; undo_cleanup compares the clock with the stored `undo_until`.
constexpr std::string_view kWindowPassed = "the 24-hour undo window has passed; the notes are still in the Trash";
constexpr std::string_view kRequestNotFound = "request not found";

struct UndoRecord {
  std::string request_id;
  std::int64_t undo_until = 0;
  std::string items;
  // Empty until the cleanup is undone; any value makes undo_cleanup refuse the record.
  std::optional<std::int64_t> undone_at;
};

sqlite::Result<UndoRecord> read_record(const sqlite::Row& row) {
  auto request_id = row.get_text(0);
  if (!request_id) {
    return std::unexpected(std::move(request_id.error()));
  }
  auto undo_until = row.get_int(1);
  if (!undo_until) {
    return std::unexpected(std::move(undo_until.error()));
  }
  auto items = row.get_text(2);
  if (!items) {
    return std::unexpected(std::move(items.error()));
  }
  auto undone_at = row.get_opt_int(3);
  if (!undone_at) {
    return std::unexpected(std::move(undone_at.error()));
  }
  return UndoRecord{std::move(*request_id), *undo_until, std::move(*items), *undone_at};
}

// An item's `trashed_at` as stored in the note: none (binding NULL, which
// matches nothing) unless it is an integer within 64 bits.
std::optional<std::int64_t> item_trashed_at(const json::Value& item) {
  const json::Value* value = item.find("trashed_at");
  if (value == nullptr) {
    return std::nullopt;
  }
  if (value->is_int()) {
    return value->as_int();
  }
  // The bound is checked before the cast: 9223372036854775807 passes, while 9223372036854775808
  // ends as none instead of turning negative.
  if (value->is_uint() && value->as_uint() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(value->as_uint());
  }
  return std::nullopt;
}

// An item without a string `id` gives an empty string instead of being dropped, so undo_cleanup
// still has an entry for it in its lists.
std::string item_id(const json::Value& item) {
  const json::Value* id = item.find("id");
  return id != nullptr && id->is_string() ? id->as_string() : std::string();
}

// Whether the note is exactly as the cleanup left it: its version equals the
// recorded one, or, when the record holds no version text, the note is gone.
sqlite::Result<bool> unchanged_since_cleanup(sqlite::Connection& conn, const std::string& id,
                                             const json::Value& item) {
  // Two layers: the outer result fails on a database error, the inner optional is empty when the
  // note is gone.
  auto current = object_snapshot_version(conn, id);
  if (!current) {
    return std::unexpected(std::move(current.error()));
  }
  const json::Value* recorded = item.find("version_after");
  if (recorded != nullptr && recorded->is_string()) {
    return *current && **current == recorded->as_string();
  }
  return !*current;
}

// Restores one item's note when it is unchanged and still in the Trash since
// the cleanup; whether it was.
sqlite::Result<bool> restore_item(sqlite::Connection& conn, const std::string& id, const json::Value& item) {
  // The comparison has to come before the update, because the update itself gives the note a new
  // version.
  auto unchanged = unchanged_since_cleanup(conn, id, item);
  if (!unchanged) {
    return std::unexpected(std::move(unchanged.error()));
  }
  if (!*unchanged) {
    return false;
  }
  // With a clock of 1000 and an old `updated_at` of 1500 the note gets 1501; with a clock of 2000
  // it gets 2000. Either way the value rises, even when the clock runs behind the note.
  auto changed = conn.execute(kRestore, {id, item_trashed_at(item), mcp_cleanup::now_ms()});
  if (!changed) {
    return std::unexpected(std::move(changed.error()));
  }
  // Zero rows is a normal skip: the note may be gone, which passes the check above when no version
  // text was recorded, or its `trashed_at` may differ from the item's.
  if (*changed != 1) {
    return false;
  }
  // A deletion left parked would still be listed for the note just restored, so it is settled in
  // the same transaction.
  auto parked = find_deferred_tombstone(conn, id);
  if (!parked) {
    return std::unexpected(std::move(parked.error()));
  }
  if (*parked) {
    if (auto finished = finish_deferred_tombstone(conn, id, **parked); !finished) {
      return std::unexpected(std::move(finished.error()));
    }
  }
  // Comes after the last change to `updated_at`, and also runs for a note that had no parked
  // deletion.
  if (auto marked = sync::mark_local_revision(conn, id); !marked) {
    return std::unexpected(std::move(marked.error()));
  }
  return true;
}

json::Value string_array(const std::vector<std::string>& ids) {
  json::Array out;
  out.reserve(ids.size());
  for (const auto& id : ids) {
    out.push_back(json::Value(id));
  }
  return json::Value(std::move(out));
}

std::unexpected<std::string> db_error(sqlite::Error&& error) { return std::unexpected(error.to_string()); }

}  // namespace

json::Value cleanup_undo_result_json(const CleanupUndoResult& result) {
  json::Object out;
  out.reserve(2);
  out.push_back("restored", string_array(result.restored));
  out.push_back("skipped", string_array(result.skipped));
  return json::Value(std::move(out));
}

std::expected<CleanupUndoResult, std::string> undo_cleanup(sqlite::Connection& conn, std::string_view operation_id) {
  // Runs before the lookup so that a file without the undo table answers "nothing to undo" instead
  // of a database error.
  if (auto ensured = ensure_cleanup_tables(conn); !ensured) {
    return db_error(std::move(ensured.error()));
  }
  // Every return before the commit, and a failed commit, rolls back through
  // the guard before the error reaches the caller.
  auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Mode::Immediate);
  if (!tx) {
    return db_error(std::move(tx.error()));
  }
  // Read after the immediate transaction has begun, so no other connection can close the same
  // record between the checks below and the update that closes it.
  auto record = conn.query_optional_row(kUndoRecord, {operation_id}, read_record);
  if (!record) {
    return db_error(std::move(record.error()));
  }
  if (!*record) {
    return std::unexpected(std::string(kNothingToUndo));
  }
  const UndoRecord& found = **record;
  // Tested before the window, so a record that is both undone and expired answers "already
  // undone".
  if (found.undone_at) {
    return std::unexpected(std::string(kAlreadyUndone));
  }
  // The end is exclusive: a record whose `undo_until` equals the current millisecond has expired.
  if (found.undo_until <= mcp_cleanup::now_ms()) {
    return std::unexpected(std::string(kWindowPassed));
  }

  CleanupUndoResult result;
  auto parsed = json::parse(found.items);
  if (parsed && parsed->is_array()) {
    for (const json::Value& item : parsed->as_array()) {
      std::string id = item_id(item);
      auto restored = restore_item(conn, id, item);
      // A skipped note lets the loop go on, but a database error ends the undo and takes back the
      // notes restored in earlier rounds.
      if (!restored) {
        return db_error(std::move(restored.error()));
      }
      (*restored ? result.restored : result.skipped).push_back(std::move(id));
    }
  }

  // The record is closed whatever the lists hold, so an undo that skipped every note still cannot
  // be repeated.
  if (auto closed = conn.execute(kCloseRecord, {operation_id, mcp_cleanup::now_ms()}); !closed) {
    return db_error(std::move(closed.error()));
  }
  // The audit row needs the request. When it is missing, the return leaves the transaction
  // uncommitted, and the restored notes and the closed record go back to their former state.
  auto request = load_cleanup_request(conn, found.request_id);
  if (!request) {
    return db_error(std::move(request.error()));
  }
  if (!*request) {
    return std::unexpected(std::string(kRequestNotFound));
  }
  // The audit items carry the answer's two lists under the same keys.
  const std::string outcome = fmt::format("{} restored, {} skipped", result.restored.size(), result.skipped.size());
  // Three items of which one was edited after the cleanup give the outcome "2 restored, 1
  // skipped".
  if (auto audited = insert_cleanup_audit(conn, "undone", found.request_id, std::string(operation_id), **request,
                                          cleanup_undo_result_json(result), outcome);
      !audited) {
    return db_error(std::move(audited.error()));
  }
  if (auto committed = tx->commit(); !committed) {
    return db_error(std::move(committed.error()));
  }
  return result;
}

sqlite::Result<std::optional<std::int64_t>> find_deferred_tombstone(sqlite::Connection& conn,
                                                                    std::string_view object_id) {
  return conn.query_optional_row(kFindParked, {object_id}, [](const sqlite::Row& row) { return row.get_int(0); });
}

sqlite::Result<void> finish_deferred_tombstone(sqlite::Connection& conn, std::string_view object_id,
                                               std::int64_t deleted_at) {
  // The saturating step keeps a deletion time at the top of the range from
  // wrapping around.
  const std::int64_t after = deleted_at == std::numeric_limits<std::int64_t>::max() ? deleted_at : deleted_at + 1;
  // A deletion at 5000 with a clock of 3000 gives 5001, and with a clock of 9000 gives 9000, so
  // the note ends up later than the deletion unless that is at the top of the range.
  const std::int64_t at_least = std::max(mcp_cleanup::now_ms(), after);
  if (auto raised = conn.execute(kRaiseUpdatedAt, {object_id, at_least}); !raised) {
    return std::unexpected(std::move(raised.error()));
  }
  // Dropped after the raise, so a failed raise leaves the deletion parked.
  return drop_deferred_tombstone(conn, object_id);
}

sqlite::Result<void> defer_remote_deletion(sqlite::Connection& conn, std::string_view object_id,
                                           std::int64_t deleted_at, std::int64_t mark) {
  if (auto parked = conn.execute(kPark, {object_id, deleted_at, mark}); !parked) {
    return std::unexpected(std::move(parked.error()));
  }
  return {};
}

sqlite::Result<std::vector<DeferredTombstone>> list_deferred_tombstones(sqlite::Connection& conn) {
  // Columns are read by position, in the order kListParked selects them.
  return conn.query_map(kListParked, {}, [](const sqlite::Row& row) -> sqlite::Result<DeferredTombstone> {
    auto id = row.get_text(0);
    if (!id) {
      return std::unexpected(std::move(id.error()));
    }
    auto deleted_at = row.get_int(1);
    if (!deleted_at) {
      return std::unexpected(std::move(deleted_at.error()));
    }
    auto mark = row.get_int(2);
    if (!mark) {
      return std::unexpected(std::move(mark.error()));
    }
    return DeferredTombstone{std::move(*id), *deleted_at, *mark};
  });
}

sqlite::Result<void> drop_deferred_tombstone(sqlite::Connection& conn, std::string_view object_id) {
  // The row count is ignored, so dropping an id that has nothing parked succeeds.
  if (auto dropped = conn.execute(kDropParked, {object_id}); !dropped) {
    return std::unexpected(std::move(dropped.error()));
  }
  return {};
}

}  // namespace corvane::mcp
