/*
 * Applies one batch of remote changes to the local database as a single transaction.
 * apply_sync_request opens the transaction and hands the work to an Apply object, whose run method
 * first decides which ids are stale and then lets each step skip them. Deletions go before
 * objects, objects before parents, and parents before the other relations, so each step sees what
 * the earlier ones stored. The first error stops the run and leads to a rollback, so the counts in
 * the result only reach the caller when everything was committed.
 */
#include "sync/apply.h"


#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>

#include "db/write_wait.h"
#include "mcp/cleanup_tables.h"
#include "mcp/cleanup_undo.h"
#include "objects/history.h"
#include "sync/apply_records.h"
#include "sync/journal.h"
#include "sync/sync_conflicts.h"

namespace corvane::sync {
namespace {

using IdSet = std::unordered_set<std::string_view>;

// One call's work between BEGIN and COMMIT. Every list of the request is
// walked once, in request order; a skipped entry leaves no trace.
class Apply {
 public:
  // Holds references to both arguments, and its IdSet members view strings inside the request, so
  // the request must outlive this object and stay unchanged.
  Apply(sqlite::Connection& conn, const SyncApplyRequest& request)
      : conn_(conn), request_(request) {
    result_.cursor = request.cursor;
    if (request.expected) {
      for (const auto& [id, planned] : *request.expected) planned_ids_.insert(id);
    }
  }

  // To be called once per object, since it moves the result out. The order of the steps matters:
  // staleness is judged on the state before this call's own writes, and pruning comes last so that
  // the history budget is applied to the state that gets committed.
  sqlite::Result<SyncApplyResult> run(std::int64_t history_budget) {
    if (auto r = detect_stale(); !r) {
      return std::unexpected(r.error());
    }
    auto acknowledged = acknowledge_outbox_entry(conn_, request_.acknowledged_operations);
    if (!acknowledged) {
      return std::unexpected(acknowledged.error());
    }
    result_.acknowledged_operations = *acknowledged;
    if (auto r = settle_held_back_deletions(); !r) {
      return std::unexpected(r.error());
    }
    if (auto r = apply_tombstones(); !r) {
      return std::unexpected(r.error());
    }
    if (auto r = apply_relation_tombstones(); !r) {
      return std::unexpected(r.error());
    }
    if (auto r = apply_objects(); !r) {
      return std::unexpected(r.error());
    }
    if (auto r = place_parents(); !r) {
      return std::unexpected(r.error());
    }
    if (auto r = apply_relations(); !r) {
      return std::unexpected(r.error());
    }
    if (auto r = record_conflicts(); !r) {
      return std::unexpected(r.error());
    }
    auto pruned = objects::prune_history_to_budget(conn_, history_budget);
    if (!pruned) {
      return std::unexpected(pruned.error());
    }
    result_.stale_objects.assign(stale_.begin(), stale_.end());
    return std::move(result_);
  }

 private:
  // Without a plan the set stays empty, and no step skips anything on this ground.
  bool stale(std::string_view id) const { return stale_.contains(id); }

  // With a plan: an id is stale when its stored state is not the one planned
  // against, or when it was marked here after the export the plan came from
  // (a move, trash, restore or archive). Computed once, before any write.
  sqlite::Result<void> detect_stale() {
    if (!request_.expected) {
      return {};
    }
    for (const auto& [id, planned] : *request_.expected) {
      auto stored = object_updated_at(conn_, id);
      if (!stored) {
        return std::unexpected(stored.error());
      }
      // Stale when only one side knows the object, or when both do and the times differ. Planned
      // as absent but stored by now is stale; absent on both sides is not, and the inner test
      // keeps that case from reading an empty optional.
      if (stored->has_value() != planned.has_value() || (*stored && **stored != *planned)) {
        stale_.insert(id);
      }
    }
    // Spares a second lookup for an id that occurs in several lists, say as an object and as the
    // start of a relation.
    IdSet tested;
    auto test_mark = [&](const std::string& id) -> sqlite::Result<void> {
      if (stale(id) || !tested.insert(id).second) {
        return {};
      }
      auto mark = local_revision_of(conn_, id);
      if (!mark) {
        return std::unexpected(mark.error());
      }
      // The cursor is the last revision the plan can know of: with cursor 10, a local mark of 12
      // makes the object stale, while 10 or no mark at all does not.
      if (*mark && **mark > request_.cursor) {
        stale_.insert(id);
      }
      return {};
    };
    for (const auto& [id, planned] : *request_.expected) {
      if (auto r = test_mark(id); !r) {
        return r;
      }
    }
    for (const auto& o : request_.objects) {
      if (auto r = test_mark(o.id); !r) {
        return r;
      }
    }
    for (const auto& t : request_.tombstones) {
      if (auto r = test_mark(t.object_id); !r) {
        return r;
      }
    }
    // A relation is judged by the object it starts from; its `to_id` is not tested.
    for (const auto& r : request_.relations) {
      if (auto tested_mark = test_mark(r.from_id); !tested_mark) {
        return tested_mark;
      }
    }
    for (const auto& r : request_.relation_tombstones) {
      if (auto tested_mark = test_mark(r.from_id); !tested_mark) {
        return tested_mark;
      }
    }
    return {};
  }

  // Goes through the deletions that apply_tombstones parked in earlier calls because a cleanup
  // held the object. A row whose object is still held, or is stale, stays parked for a later call;
  // the others are settled one way or the other.
  sqlite::Result<void> settle_held_back_deletions() {
    auto held = mcp::cleanup_held_object_ids(conn_);
    if (!held) {
      return std::unexpected(held.error());
    }
    auto parked = mcp::list_deferred_tombstones(conn_);
    if (!parked) {
      return std::unexpected(parked.error());
    }
    for (const mcp::DeferredTombstone& row : *parked) {
      if (held->contains(row.object_id)) {
        continue;
      }
      auto mark = local_revision_of(conn_, row.object_id);
      if (!mark) {
        return std::unexpected(mark.error());
      }
      // `row.mark` is the local revision noted when the deletion was parked, or 0 if there was
      // none. Parked at 7 and now at 9, the object has changed and is kept; still at 7, the
      // deletion goes ahead. This test precedes the one for staleness, so a changed object has its
      // row settled even when it is stale too.
      if (*mark && **mark > row.mark) {
        // Changed here since the deletion was parked (the cleanup's undo,
        // say): the object stays, as a version later than the deletion.
        if (auto r = mcp::finish_deferred_tombstone(conn_, row.object_id, row.deleted_at); !r) {
          return r;
        }
        continue;
      }
      if (stale(row.object_id)) {
        continue;
      }
      auto deleted = apply_sync_tombstone(conn_, {row.object_id, row.deleted_at});
      if (!deleted) {
        return std::unexpected(deleted.error());
      }
      // Dropped only after the deletion was applied; both are in the same transaction, so a
      // failure leaves the row parked.
      if (auto r = mcp::drop_deferred_tombstone(conn_, row.object_id); !r) {
        return r;
      }
      result_.deleted_objects += *deleted ? 1 : 0;
    }
    return {};
  }

  sqlite::Result<void> apply_tombstones() {
    auto held = mcp::cleanup_held_object_ids(conn_);
    if (!held) {
      return std::unexpected(held.error());
    }
    for (const SyncTombstone& t : request_.tombstones) {
      if (stale(t.object_id)) {
        continue;
      }
      // A held object must not be deleted yet, so the deletion is parked with the current local
      // revision for settle_held_back_deletions to compare later. It does not count as deleted in
      // this call.
      if (held->contains(t.object_id)) {
        auto mark = local_revision_of(conn_, t.object_id);
        if (!mark) {
          return std::unexpected(mark.error());
        }
        auto parked = mcp::defer_remote_deletion(conn_, t.object_id, t.deleted_at, mark->value_or(0));
        if (!parked) {
          return parked;
        }
        continue;
      }
      auto deleted = apply_sync_tombstone(conn_, t);
      if (!deleted) {
        return std::unexpected(deleted.error());
      }
      result_.deleted_objects += *deleted ? 1 : 0;
    }
    return {};
  }

  sqlite::Result<void> apply_relation_tombstones() {
    for (const SyncRelationTombstone& t : request_.relation_tombstones) {
      if (stale(t.from_id)) {
        continue;
      }
      auto deleted = apply_sync_relation_tombstone(conn_, t);
      if (!deleted) {
        return std::unexpected(deleted.error());
      }
      result_.deleted_relations += *deleted ? 1 : 0;
    }
    return {};
  }

  sqlite::Result<void> apply_objects() {
    for (const objects::Object& o : request_.objects) {
      if (stale(o.id)) {
        continue;
      }
      // Looked up after this call's own tombstones were handled, so a deletion from the same
      // request can already be the one found.
      auto tombstone = find_sync_tombstone(conn_, o.id);
      if (!tombstone) {
        return std::unexpected(tombstone.error());
      }
      // Equal times go to the deletion.
      if (*tombstone && (*tombstone)->deleted_at >= o.updated_at) {
        continue;
      }
      // Passes on the older tombstone, if there is one, as the object is newer than its deletion.
      auto applied = apply_sync_object(conn_, o, *tombstone);
      if (!applied) {
        return std::unexpected(applied.error());
      }
      // Other outcomes neither count as applied nor have their parent placed.
      if (*applied != ObjectApplied::Inserted && *applied != ObjectApplied::Taken) {
        continue;
      }
      ++result_.applied_objects;
      // Only ids in the plan are placed from `parent_id`. Without a plan `placed_` stays empty,
      // and parents arrive as "in" relations through apply_relations.
      if (planned_ids_.contains(o.id)) {
        placed_.insert(o.id);
      }
    }
    return {};
  }

  // A taken object of the plan gets the parent its peer gave it, and only that.
  sqlite::Result<void> place_parents() {
    if (placed_.empty()) {
      return {};
    }
    // A second pass over the objects, so that a parent listed after its child has been handled by
    // the time the child is placed.
    for (const objects::Object& o : request_.objects) {
      if (!placed_.contains(o.id)) {
        continue;
      }
      if (auto r = apply_parent_relation(conn_, o.id, o.parent_id); !r) {
        return r;
      }
    }
    return {};
  }

  sqlite::Result<bool> exists(std::string_view id) {
    auto stored = object_updated_at(conn_, id);
    if (!stored) {
      return std::unexpected(stored.error());
    }
    return stored->has_value();
  }

  sqlite::Result<void> apply_relations() {
    for (const SyncRelation& r : request_.relations) {
      // A placed object's parent came from its parent_id alone.
      if (r.kind == "in" && placed_.contains(r.from_id)) {
        continue;
      }
      if (stale(r.from_id)) {
        continue;
      }
      // Both ends must be stored by now. One may have been deleted above or never taken, and such
      // a relation is skipped without an error.
      auto from = exists(r.from_id);
      if (!from) {
        return std::unexpected(from.error());
      }
      if (!*from) {
        continue;
      }
      auto to = exists(r.to_id);
      if (!to) {
        return std::unexpected(to.error());
      }
      if (!*to) {
        continue;
      }
      auto added = apply_sync_relation(conn_, r);
      if (!added) {
        return std::unexpected(added.error());
      }
      result_.added_relations += *added ? 1 : 0;
    }
    return {};
  }

  // At most one descriptor per object of the request is looked at, and the
  // first that passes for a copy is the one recorded.
  sqlite::Result<void> record_conflicts() {
    IdSet arrived;
    // Means "in the request and not stale"; an object that apply_objects passed over for another
    // reason is included.
    for (const auto& o : request_.objects) {
      if (!stale(o.id)) {
        arrived.insert(o.id);
      }
    }
    IdSet seen;
    std::size_t budget = request_.objects.size();
    for (const json::Value& entry : request_.conflicts) {
      if (budget == 0) {
        break;
      }
      // Spent on each descriptor, a malformed or rejected one included: with 3 objects and 5
      // descriptors, the last two are never looked at.
      --budget;
      const json::Value* copy = entry.find("copyId");
      if (copy == nullptr || !copy->is_string()) {
        continue;
      }
      const json::Value* original = entry.find("originalId");
      const std::string_view original_id =
          original != nullptr && original->is_string() ? std::string_view(original->as_string()) : "";
      if (!arrived.contains(copy->as_string()) || stale(original_id)) {
        continue;
      }
      // Noted only after the checks above, so a descriptor rejected for its original does not
      // block a later one for the same copy.
      if (!seen.insert(copy->as_string()).second) {
        continue;
      }
      if (auto r = record_conflict(conn_, entry); !r) {
        return std::unexpected(r.error());
      }
    }
    return {};
  }

  sqlite::Connection& conn_;
  const SyncApplyRequest& request_;
  SyncApplyResult result_;
  // Ordered by bytes: it becomes `staleObjects` as it stands.
  std::set<std::string, std::less<>> stale_;
  IdSet planned_ids_;
  IdSet placed_;
};

}  // namespace

sqlite::Result<SyncApplyResult> apply_sync_request_waiting(sqlite::Connection& conn,
                                                           const SyncApplyRequest& request, int wait_ms,
                                                           std::int64_t history_budget) {
  // Kept in a variable so that it lives until apply_sync_request has returned, which covers both
  // the BEGIN and the COMMIT.
  auto wait = db::WriteWait::start(conn, wait_ms);
  if (!wait) {
    return std::unexpected(wait.error());
  }
  return apply_sync_request(conn, request, history_budget);
}

sqlite::Result<SyncApplyResult> apply_sync_request(sqlite::Connection& conn,
                                                   const SyncApplyRequest& request,
                                                   std::int64_t history_budget) {
  // Immediate takes SQLite's write lock at BEGIN. No other connection can then write between the
  // staleness check and the changes that rely on it.
  auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Mode::Immediate);
  if (!tx) {
    return std::unexpected(tx.error());
  }
  // Any early return leaves the guard armed: it rolls back, ignoring a failed
  // ROLLBACK, and the first error is what the caller gets.
  auto result = Apply(conn, request).run(history_budget);
  if (!result) {
    return result;
  }
  if (auto committed = tx->commit(); !committed) {
    // SQLite keeps the transaction open after a COMMIT that failed (a reader
    // holding the file, say); closing it keeps the connection usable and the
    // call all-or-nothing.
    (void)tx->rollback();
    return std::unexpected(committed.error());
  }
  return result;
}

}  // namespace corvane::sync
