/*
 * Adds and removes relation rows and writes, beside each change, the records that sync carries to
 * peers. Both directions obtain one stamp per change and pass it on, so the stored state and the
 * queued outbox entry agree on its time. An addition runs as one function inside a savepoint. A
 * removal is split in two: the inner step deletes the row and leaves a tombstone, and the outer
 * one adds the revision mark and the outbox entry.
 */
#include "objects/relations.h"

#include <algorithm>

#include "common/clock.h"
#include "sync/journal.h"

namespace corvane::objects {

json::Value relation_to_json(const Relation& relation) {
  json::Object out;
  out.push_back("from_id", relation.from_id);
  out.push_back("to_id", relation.to_id);
  out.push_back("kind", relation.kind);
  return json::Value(std::move(out));
}

sqlite::Result<Relation> relation_from_row(const sqlite::Row& row) {
  auto from = row.get_text(0);
  if (!from) return std::unexpected(from.error());
  auto to = row.get_text(1);
  if (!to) return std::unexpected(to.error());
  auto kind = row.get_text(2);
  if (!kind) return std::unexpected(kind.error());
  return Relation{std::move(*from), std::move(*to), std::move(*kind)};
}

sqlite::Result<Relation> add_relation(sqlite::Connection& conn, std::string_view from_id,
                                      std::string_view to_id, std::string_view kind,
                                      std::int64_t not_before) {
  Relation relation{std::string(from_id), std::string(to_id), std::string(kind)};
  // The error returns below leave without releasing the savepoint, so a failure in the bookkeeping
  // also undoes the inserted row.
  auto savepoint = sqlite::Savepoint::begin(conn, "add_relation");
  if (!savepoint) return std::unexpected(savepoint.error());
  auto inserted = conn.execute(
      "INSERT OR IGNORE INTO relations (from_id, to_id, kind) VALUES (?1, ?2, ?3)",
      {from_id, to_id, kind});
  if (!inserted) return std::unexpected(inserted.error());
  // No row was inserted, as when the relation already exists. Repeating an add therefore neither
  // renews the stamp nor queues a second entry; the savepoint still has to be released.
  if (*inserted == 0) {
    if (auto released = savepoint->release(); !released) return std::unexpected(released.error());
    return relation;
  }

  // The floor is the later of clock and caller: with the clock at 1000 and not_before at 1500 it
  // is 1500, so a new parent link is not stamped earlier than the removals it follows, even if the
  // clock went back.
  auto stamp =
      sync::relation_sync_stamp(conn, from_id, to_id, kind, std::max(common::now_ms(), not_before));
  if (!stamp) return std::unexpected(stamp.error());
  if (auto r = sync::record_relation_state(conn, from_id, to_id, kind, *stamp); !r) {
    return std::unexpected(r.error());
  }
  // The child's parent changed while its updated_at stayed put; the mark is
  // what tells a peer's apply that the object moved.
  if (kind == "in") {
    if (auto r = sync::mark_local_revision(conn, from_id); !r) return std::unexpected(r.error());
  }
  // The outbox insert is guarded here because a file at an early schema step has no table to take
  // it.
  auto tables = sync::relation_sync_tables_exist(conn);
  if (!tables) return std::unexpected(tables.error());
  if (*tables) {
    auto r = sync::insert_relation_outbox_entry(
        conn, "relation.created", from_id, *stamp,
        sync::relation_outbox_payload("created_at", *stamp, from_id, to_id, kind));
    if (!r) return std::unexpected(r.error());
  }
  if (auto released = savepoint->release(); !released) return std::unexpected(released.error());
  return relation;
}

sqlite::Result<RelationRemoval> delete_relation_with_tombstone(sqlite::Connection& conn,
                                                               std::string_view from_id,
                                                               std::string_view to_id,
                                                               std::string_view kind,
                                                               std::int64_t now) {
  // Taken before the delete, so the caller gets a stamp even when no row matches.
  auto stamp = sync::relation_sync_stamp(conn, from_id, to_id, kind, now);
  if (!stamp) return std::unexpected(stamp.error());
  auto deleted = conn.execute(
      "DELETE FROM relations WHERE from_id = ?1 AND to_id = ?2 AND kind = ?3",
      {from_id, to_id, kind});
  if (!deleted) return std::unexpected(deleted.error());
  // A relation that was not here leaves no tombstone, and the false result keeps remove_relation
  // from announcing a deletion.
  if (*deleted == 0) return RelationRemoval{false, *stamp};

  auto tables = sync::relation_sync_tables_exist(conn);
  if (!tables) return std::unexpected(tables.error());
  if (*tables) {
    // On conflict the later time wins: over a stored 900, a stamp of 700 leaves 900 and one of
    // 1000 replaces it.
    auto r = conn.execute(
        "INSERT INTO sync_relation_tombstones (from_id, to_id, kind, deleted_at)\n"
        "         VALUES (?1, ?2, ?3, ?4)\n"
        "         ON CONFLICT(from_id, to_id, kind) DO UPDATE SET deleted_at = "
        "MAX(sync_relation_tombstones.deleted_at, excluded.deleted_at)",
        {from_id, to_id, kind, *stamp});
    if (!r) return std::unexpected(r.error());
  }
  return RelationRemoval{true, *stamp};
}

sqlite::Result<bool> remove_relation(sqlite::Connection& conn, std::string_view from_id,
                                     std::string_view to_id, std::string_view kind) {
  auto removal = delete_relation_with_tombstone(conn, from_id, to_id, kind, common::now_ms());
  if (!removal) return std::unexpected(removal.error());
  if (!removal->removed) return false;
  // For "in" the from end is the child, the object whose parent just changed.
  if (kind == "in") {
    if (auto r = sync::mark_local_revision(conn, from_id); !r) return std::unexpected(r.error());
  }
  auto tables = sync::relation_sync_tables_exist(conn);
  if (!tables) return std::unexpected(tables.error());
  if (*tables) {
    // Reuses the stamp of the delete; a second clock reading could give the entry another time
    // than the removal it reports.
    auto r = sync::insert_relation_outbox_entry(
        conn, "relation.deleted", from_id, removal->stamp,
        sync::relation_outbox_payload("deleted_at", removal->stamp, from_id, to_id, kind));
    if (!r) return std::unexpected(r.error());
  }
  return true;
}

}  // namespace corvane::objects
