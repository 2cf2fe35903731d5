// Relations between objects (directed, keyed by both ends and the kind), with
// the sync bookkeeping that lets a peer learn of each change.
//
// None of these opens a transaction: inside a caller's transaction a relation
// and its bookkeeping commit or roll back together; without one, each statement
// takes effect by itself. On a file whose sync tables do not exist yet (schema
// steps before they are created), the stamps, tombstones, revision marks and
// outbox entries are skipped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/sqlite.h"

namespace corvane::objects {

struct Relation {
  std::string from_id;
  std::string to_id;
  std::string kind;

  bool operator==(const Relation&) const = default;
};

// {"from_id":…,"to_id":…,"kind":…}, keys in that order.
json::Value relation_to_json(const Relation& relation);
// The same, under the name the command layer's answer() finds by lookup.
inline json::Value to_json(const Relation& relation) { return relation_to_json(relation); }

// A Relation from a row whose first three columns are from_id, to_id and kind
// (as "SELECT from_id, to_id, kind FROM relations …" gives them). A column that
// is not text fails with the database layer's column-type error.
sqlite::Result<Relation> relation_from_row(const sqlite::Row& row);

// Inserts the relation when it is new; only then stamps it, records its
// creation (clearing an older tombstone), marks the child's local revision when
// the kind is exactly "in", and queues a "relation.created" outbox entry.
// The stamp is at least `not_before` (a move passes the stamps of the parents
// it replaced). Returns the relation built from the arguments, also when it
// already existed. These writes share a savepoint: all or none of them, and
// one commit when the caller has no transaction.
sqlite::Result<Relation> add_relation(sqlite::Connection& conn, std::string_view from_id,
                                      std::string_view to_id, std::string_view kind,
                                      std::int64_t not_before = 0);

struct RelationRemoval {
  bool removed = false;
  std::int64_t stamp = 0;  // the relation stamp computed with `now` as floor
};

// Deletes the relation and, when a row went, upserts its tombstone with the
// stamp (keeping the later one). Writes no outbox entry and no revision mark.
sqlite::Result<RelationRemoval> delete_relation_with_tombstone(sqlite::Connection& conn,
                                                               std::string_view from_id,
                                                               std::string_view to_id,
                                                               std::string_view kind,
                                                               std::int64_t now);

// delete_relation_with_tombstone at the current time; when a row went, also
// marks the child's local revision for kind "in" and queues a
// "relation.deleted" outbox entry. Returns whether a row went.
sqlite::Result<bool> remove_relation(sqlite::Connection& conn, std::string_view from_id,
                                     std::string_view to_id, std::string_view kind);

}  // namespace corvane::objects
