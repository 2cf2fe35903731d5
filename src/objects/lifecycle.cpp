#include "objects/lifecycle.h"

#include <algorithm>

#include "common/clock.h"
#include "objects/store.h"
#include "sync/journal.h"

namespace corvane::objects {

namespace {

// Marks the object and reads it back: the tail shared by the trash, archive
// and restore writes.
sqlite::Result<std::optional<Object>> mark_and_read(sqlite::Connection& conn,
                                                    std::string_view id) {
  if (auto r = sync::mark_local_revision(conn, id); !r) return std::unexpected(r.error());
  return get_object(conn, id);
}

// Removes each relation with its tombstone, stamping each removal with the
// clock read just before it; answers the latest removal stamp (0 for none).
sqlite::Result<std::int64_t> remove_with_tombstones(sqlite::Connection& conn,
                                                    const std::vector<Relation>& relations) {
  std::int64_t latest = 0;
  for (const Relation& r : relations) {
    auto removal =
        delete_relation_with_tombstone(conn, r.from_id, r.to_id, r.kind, common::now_ms());
    if (!removal) return std::unexpected(removal.error());
    latest = std::max(latest, removal->stamp);
  }
  return latest;
}

}  // namespace

sqlite::Result<std::optional<Object>> trash_object(sqlite::Connection& conn, std::string_view id) {
  // The changed-row count is not looked at: trashing again moves the time on.
  // The new version lets a sync peer take the change (the later version wins).
  auto updated = conn.execute(
      "UPDATE objects SET trashed_at = ?2, updated_at = MAX(?2, updated_at + 1) WHERE id = ?1",
      {id, common::now_ms()});
  if (!updated) return std::unexpected(updated.error());
  return mark_and_read(conn, id);
}

sqlite::Result<std::optional<Object>> discard_untouched_note(sqlite::Connection& conn,
                                                             std::string_view id,
                                                             std::int64_t expected_updated_at) {
  auto updated = conn.execute(
      "UPDATE objects SET trashed_at = ?2, updated_at = MAX(?2, updated_at + 1) WHERE id = ?1 "
      "AND updated_at = ?3 AND type = 'note' "
      "AND title = '' AND content = ?4 AND props = '{}' AND trashed_at IS NULL AND archived_at "
      "IS NULL AND NOT EXISTS (SELECT 1 FROM relations WHERE to_id = ?1 AND kind = 'in')",
      {id, common::now_ms(), expected_updated_at, EMPTY_DOCUMENT});
  if (!updated) return std::unexpected(updated.error());
  if (*updated == 0) return std::nullopt;
  return mark_and_read(conn, id);
}

sqlite::Result<std::optional<Object>> archive_object(sqlite::Connection& conn,
                                                     std::string_view id) {
  auto updated = conn.execute(
      "UPDATE objects SET archived_at = ?2, updated_at = MAX(?2, updated_at + 1) WHERE id = ?1",
      {id, common::now_ms()});
  if (!updated) return std::unexpected(updated.error());
  if (*updated == 0) return std::nullopt;
  return mark_and_read(conn, id);
}

sqlite::Result<std::optional<Object>> restore_object(sqlite::Connection& conn,
                                                     std::string_view id) {
  auto updated = conn.execute(
      "UPDATE objects SET trashed_at = NULL, archived_at = NULL, updated_at = MAX(?2, updated_at + "
      "1) WHERE id = ?1",
      {id, common::now_ms()});
  if (!updated) return std::unexpected(updated.error());
  return mark_and_read(conn, id);
}

sqlite::Result<bool> may_move_under(sqlite::Connection& conn, std::string_view object_id,
                                    std::string_view new_parent_id) {
  return conn.query_row(
      "WITH RECURSIVE descendants(id) AS (SELECT ?1 UNION SELECT r.from_id FROM relations r JOIN "
      "descendants d ON r.to_id = d.id WHERE r.kind = 'in') SELECT EXISTS (SELECT 1 FROM objects "
      "WHERE id = ?2 AND trashed_at IS NULL) AND NOT EXISTS (SELECT 1 FROM descendants WHERE id = "
      "?2)",
      {object_id, new_parent_id},
      [](const sqlite::Row& row) -> sqlite::Result<bool> {
        auto v = row.get_int(0);
        if (!v) return std::unexpected(v.error());
        return *v != 0;
      });
}

sqlite::Result<std::vector<Relation>> parent_link_triples(sqlite::Connection& conn,
                                                          std::string_view object_id) {
  return conn.query_map(
      "SELECT from_id, to_id, kind FROM relations WHERE from_id = ?1 AND kind = 'in'",
      {object_id}, relation_from_row);
}

sqlite::Result<std::vector<Relation>> relation_triples_of(sqlite::Connection& conn,
                                                          std::string_view object_id) {
  return conn.query_map("SELECT from_id, to_id, kind FROM relations WHERE from_id = ?1 OR to_id = ?1",
                        {object_id}, relation_from_row);
}

sqlite::Result<void> move_object(sqlite::Connection& conn, std::string_view id,
                                 std::optional<std::string_view> new_parent_id) {
  auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Mode::Deferred);
  if (!tx) return std::unexpected(tx.error());

  if (new_parent_id) {
    auto allowed = may_move_under(conn, id, *new_parent_id);
    if (!allowed) return std::unexpected(allowed.error());
    if (!*allowed) return std::unexpected(sqlite::Error::invalid_query());
  }
  auto links = parent_link_triples(conn, id);
  if (!links) return std::unexpected(links.error());
  auto removed = remove_with_tombstones(conn, *links);
  if (!removed) return std::unexpected(removed.error());
  if (auto r = sync::mark_local_revision(conn, id); !r) return r;
  if (new_parent_id) {
    // The new parent is stamped after the parents it replaces, so that a peer
    // keeping one parent per object keeps this one whatever its clock says.
    if (auto r = add_relation(conn, id, *new_parent_id, "in", *removed); !r) {
      return std::unexpected(r.error());
    }
  }
  // The guard rolls back on every early return, and after a failed COMMIT too.
  return tx->commit();
}

sqlite::Result<bool> delete_object(sqlite::Connection& conn, std::string_view id) {
  // IMMEDIATE takes the write lock before the existence test, so no other
  // connection can add a relation or history row in between.
  auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Mode::Immediate);
  if (!tx) return std::unexpected(tx.error());

  auto updated_at = conn.query_optional_row("SELECT updated_at FROM objects WHERE id = ?1", {id},
                                            [](const sqlite::Row& row) { return row.get_int(0); });
  if (!updated_at) return std::unexpected(updated_at.error());
  if (*updated_at) {
    // The deletion is stamped after the version it removes, also when this
    // clock runs behind the one that stamped that version: otherwise a peer
    // would take the stored row as the newer change and bring it back.
    const std::int64_t now = std::max(common::now_ms(), sync::stamp_after(**updated_at));
    auto tombstone = conn.execute(
        "INSERT INTO sync_tombstones (object_id, deleted_at) VALUES (?1, ?2) ON "
        "CONFLICT(object_id) DO UPDATE SET deleted_at = MAX(sync_tombstones.deleted_at, "
        "excluded.deleted_at)",
        {id, now});
    if (!tombstone) return std::unexpected(tombstone.error());
    auto relations = relation_triples_of(conn, id);
    if (!relations) return std::unexpected(relations.error());
    for (const Relation& r : *relations) {
      auto removal = delete_relation_with_tombstone(conn, r.from_id, r.to_id, r.kind, now);
      if (!removal) return std::unexpected(removal.error());
    }
  }
  // History rows stored under an id that has no object go too.
  if (auto r = conn.execute("DELETE FROM history WHERE object_id = ?1", {id}); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = conn.execute("DELETE FROM objects WHERE id = ?1", {id}); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = tx->commit(); !r) return std::unexpected(r.error());
  return updated_at->has_value();
}

}  // namespace corvane::objects
