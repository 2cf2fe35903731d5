// Applying single records a peer sent: objects, object tombstones, the parent
// of a placed object, relations and relation tombstones. Each decides by the
// times the records carry which version wins, so that workspaces that apply
// each other's records in any order, repeatedly or late, end up alike:
//   - objects: the later `updated_at` wins; on equal times the row whose
//     (type, title, content, props, archived_at, trashed_at) is greater wins
//     (bytes, none lowest), props compared as a peer sees them (without the
//     hidden member);
//   - an object against a tombstone, a relation against a relation tombstone:
//     the later time wins and the deletion wins a tie;
//   - stamps and tombstone times only move forward.
//
// None of these takes a lock, begins a transaction or writes a revision mark
// or an outbox entry of its own (the object triggers still record their
// rows); the caller holds the connection and a write transaction. Database
// errors are returned unchanged and the caller rolls back.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/sqlite.h"
#include "objects/object.h"
#include "sync/records.h"

namespace corvane::sync {

// The stored `updated_at` of `id`, none when no row has it (trashed and
// archived objects have one).
sqlite::Result<std::optional<std::int64_t>> object_updated_at(sqlite::Connection& conn,
                                                              std::string_view id);

// What applying one object did.
enum class ObjectApplied {
  Inserted,  // no row was here; the peer's row was inserted
  Taken,     // the stored row lost and was overwritten
  Kept,      // the stored row won; nothing was written
  Skipped,   // the peer's row would have been written, but its props are not
             // JSON that this SQLite reads; nothing was written
};

// Applies `incoming`. REQUIRES: no stored tombstone of its id is as late as
// its `updated_at` (`tombstone` is the stored one, read by the caller).
// Inserted: the peer's row with its own times (parent not written) and a
// "sync" history entry. Taken: the stored version is kept in the history
// first (a baseline when it has none) when title, content or props differ;
// the row takes the peer's values except `created_at`, which keeps the
// earlier of the two, and a stored `_projectCalendarEvents` member of props,
// which is kept; a "sync" history entry follows when title, content or props
// changed. An older stored tombstone goes before a row is inserted. Skipped
// writes the line "sync apply skipped {id}: props are not valid JSON" to
// stderr.
sqlite::Result<ObjectApplied> apply_sync_object(sqlite::Connection& conn,
                                                const objects::Object& incoming,
                                                const std::optional<SyncTombstone>& tombstone);

// Applies an object tombstone inside the savepoint "apply_sync_tombstone"
// (rolled back to on error). A stored object later than the deletion stays
// (false). Otherwise the tombstone is stored (the later time kept), every
// relation touching the object is removed with a relation tombstone of at
// least `deleted_at`, and the object's history and row are deleted. True when
// a row was deleted or the tombstone was new here.
sqlite::Result<bool> apply_sync_tombstone(sqlite::Connection& conn, const SyncTombstone& tombstone);

// Gives `child_id` exactly one `in` relation, to `parent_id`, or none when no
// parent is given: other parents go with relation tombstones stamped now, the
// new relation gets a stamp later than any it had and than those removals.
// Nothing changes when a parent is given that does not exist here; an
// existing `in` row to it keeps its stamps. A parent that leads back up to
// the child is settled as for an incoming relation (below).
sqlite::Result<void> apply_parent_relation(sqlite::Connection& conn, std::string_view child_id,
                                           const std::optional<std::string>& parent_id);

// Applies a relation. REQUIRES: both ends exist here (trashed ones count).
// A stored deletion as late as `created_at` (or any, for a `created_at` of 0)
// wins: false. Otherwise the row is added, its creation stamp raised to
// `created_at`, and a stored deletion older than it removed. True when the
// row is new and stays.
// An `in` relation leaves its child one parent: of the child's `in` rows the
// one with the later stamp stays (on equal stamps the greater parent id by
// bytes) and every other becomes a relation tombstone stamped with its own
// creation stamp. When the parents then lead back up to the child, the `in`
// row of that ring with the earliest stamp (then the smallest child id) goes
// the same way. Both rules depend on the stamps alone, so every device ends
// with the same parent whatever the order of delivery.
sqlite::Result<bool> apply_sync_relation(sqlite::Connection& conn, const SyncRelation& relation);

// Applies a relation tombstone (its ends need not exist). A stored creation
// later than `deleted_at`, or a stored deletion as late, wins: false.
// Otherwise the deletion is stored (the later time kept) and the row deleted.
// True when a row went or no deletion of the relation was stored before.
sqlite::Result<bool> apply_sync_relation_tombstone(sqlite::Connection& conn,
                                                   const SyncRelationTombstone& tombstone);

}  // namespace corvane::sync
