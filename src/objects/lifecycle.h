// Where an object stands: the Trash, the archive, its parent, and its
// permanent removal.
//
// Trash and archive are timestamps on the row; nothing cascades to children,
// which keep their `in` relation and stay live. Trashing, archiving and
// restoring give the object a new version, max(now, old + 1), so that a sync
// peer takes the change; each also marks the object's local revision.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/sqlite.h"
#include "objects/object.h"
#include "objects/relations.h"

namespace corvane::objects {

// Sets `trashed_at` to now (also on an object already in the Trash) and
// `updated_at` to max(now, old + 1), marks the local revision and answers the object read
// back, or none when no object has the id. One autocommit statement then the
// mark: a failing mark leaves the object trashed and answers its error.
sqlite::Result<std::optional<Object>> trash_object(sqlite::Connection& conn, std::string_view id);

// Trashes the object only while it is exactly a fresh, untouched note: type
// "note", empty title, content EMPTY_DOCUMENT, props "{}", neither trashed nor
// archived, no children, and `updated_at` equal to `expected_updated_at`.
// Its `updated_at` becomes max(now, old + 1). Answers the trashed object
// (marked), or none when it did not qualify.
sqlite::Result<std::optional<Object>> discard_untouched_note(sqlite::Connection& conn,
                                                             std::string_view id,
                                                             std::int64_t expected_updated_at);

// Sets `archived_at` to now and `updated_at` to max(now, old + 1), marks the
// local revision and answers the object; none (and no mark) when no row has
// the id. Archiving an archived object archives it again.
sqlite::Result<std::optional<Object>> archive_object(sqlite::Connection& conn,
                                                     std::string_view id);

// Clears `trashed_at` and `archived_at` together, sets `updated_at` to
// max(now, old + 1), marks the local revision (also when no row has the id)
// and answers the object, or none.
sqlite::Result<std::optional<Object>> restore_object(sqlite::Connection& conn,
                                                     std::string_view id);

// Whether `new_parent_id` may become the parent of `object_id`: it exists, is
// not in the Trash (an archived one is fine), and is neither the object nor
// any object below it through `in` relations. Reads only.
sqlite::Result<bool> may_move_under(sqlite::Connection& conn, std::string_view object_id,
                                    std::string_view new_parent_id);

// The object's `in` relations (it is the child), in the database's order.
sqlite::Result<std::vector<Relation>> parent_link_triples(sqlite::Connection& conn,
                                                          std::string_view object_id);

// Every relation that starts or ends at the object, of any kind, in the
// database's order; a relation from the object to itself is listed once.
sqlite::Result<std::vector<Relation>> relation_triples_of(sqlite::Connection& conn,
                                                          std::string_view object_id);

// Gives the object a new parent, or makes it a root when none is given, in one
// deferred transaction: with a parent, may_move_under must hold, else the
// database layer's invalid-query error ("Query is not read-only"); every
// current `in` relation goes with its tombstone (no outbox entry); the object
// is marked; the new `in` relation is added through add_relation, stamped
// after the removed ones. Any failure,
// a failed COMMIT included, rolls everything back and is returned.
// Checks only the parent: the caller makes sure the object exists.
// REQUIRES: no transaction is open on `conn`.
sqlite::Result<void> move_object(sqlite::Connection& conn, std::string_view id,
                                 std::optional<std::string_view> new_parent_id);

// Removes the object for good in one "BEGIN IMMEDIATE" transaction: when it
// exists, its sync tombstone, stamped max(now, updated_at + 1) so that it
// beats the version it removes (keeping the later time of a repeated delete), and
// every relation touching it, each with its relation tombstone and no outbox
// entry (children become roots); in every case its history rows and its row.
// Answers whether the object existed. Any failure, a failed COMMIT included,
// rolls everything back and is returned. Media files are the caller's concern.
// REQUIRES: no transaction is open on `conn`.
sqlite::Result<bool> delete_object(sqlite::Connection& conn, std::string_view id);

}  // namespace corvane::objects
