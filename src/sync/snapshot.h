// The snapshot of the replication state that a sync plugin asks for: every
// object, relation, object tombstone and relation tombstone, the oldest pending
// outbox entries and every conflict record, with the device id and the export
// cursor.
//
// The lists are written straight from the statements' rows into the snapshot's
// JSON text, one pass over each query, so that a large workspace is read once
// and never held as records. Keys are written in record order:
//   {"deviceId", "cursor", "objects", "relations", "tombstones",
//    "relationTombstones", "outbox", "conflicts"}
// and each object by objects::serialize_object.
//
// Every operation runs on the caller's connection, opens no transaction and
// returns the database's error unchanged. The caller serialises the connection
// (AppState's lock) for the whole export, so the lists agree with each other.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/sqlite.h"

namespace corvane::sync {

// The most outbox entries one snapshot carries, and the bounds of the limit
// that write_pending_outbox_entries accepts.
inline constexpr std::int64_t kSnapshotOutboxLimit = 500;
inline constexpr std::int64_t kOutboxReadMin = 1;
inline constexpr std::int64_t kOutboxReadMax = 1000;

// Gives every pending entry of an integration event whose operation id still
// starts with "pending:event:" the id "{device_id}:event:{event_id}"; returns
// the number of entries changed.
sqlite::Result<std::int64_t> assign_outbox_operation_ids(sqlite::Connection& conn,
                                                         std::string_view device_id);

// Each appends one JSON array to `out`. On error `out` holds a partial text.
//
// Every object row (trashed and archived ones too) by updated_at, then id;
// props as stored, except that a top-level `_projectCalendarEvents` member is
// left out where it is present (other props travel byte for byte).
sqlite::Result<void> write_objects_for_sync(sqlite::Connection& conn, std::string& out);
// Every relation with its creation stamp (0 without one), by from, to, kind.
sqlite::Result<void> write_relations_for_sync(sqlite::Connection& conn, std::string& out);
// Every object tombstone by deleted_at, then object id.
sqlite::Result<void> write_sync_tombstones(sqlite::Connection& conn, std::string& out);
// Every relation tombstone by deleted_at, from, to, kind.
sqlite::Result<void> write_relation_tombstones_for_sync(sqlite::Connection& conn,
                                                        std::string& out);
// The oldest pending entries by occurred_at, then operation id; `limit` is
// first brought into [kOutboxReadMin, kOutboxReadMax].
sqlite::Result<void> write_pending_outbox_entries(sqlite::Connection& conn, std::int64_t limit,
                                                  std::string& out);

// The whole export: prunes the outbox, makes the device id on first use,
// bumps the local revision (the cursor), assigns final operation ids and
// writes the snapshot. Steps that succeeded before an error keep their writes.
sqlite::Result<std::string> export_snapshot(sqlite::Connection& conn);

}  // namespace corvane::sync
