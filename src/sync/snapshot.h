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

// The statements of the lists, as the writers below run them; a benchmark
// runs the same reads as its baseline. The objects are OBJECT_COLUMNS with
// the hidden member of props taken out where it is there: json_remove writes
// its result compactly, so props without the member pass untouched.
inline constexpr std::string_view kObjectsForSyncSql =
    "SELECT id, type, title, content, "
    "CASE WHEN json_valid(props) THEN "
    "CASE WHEN json_type(props, '$._projectCalendarEvents') IS NULL THEN props "
    "ELSE json_remove(props, '$._projectCalendarEvents') END "
    "ELSE props END AS props, "
    "created_at, updated_at, archived_at, trashed_at,"
    "(SELECT to_id FROM relations WHERE from_id = id AND kind = 'in' LIMIT 1) AS parent_id "
    "FROM objects ORDER BY updated_at ASC, id ASC";
inline constexpr std::string_view kRelationsForSyncSql =
    "SELECT r.from_id, r.to_id, r.kind,\n"
    "                COALESCE(s.created_at, 0)\n"
    "         FROM relations r\n"
    "         LEFT JOIN sync_relation_state s\n"
    "           ON s.from_id = r.from_id AND s.to_id = r.to_id AND s.kind = r.kind\n"
    "         ORDER BY r.from_id, r.to_id, r.kind";
inline constexpr std::string_view kSyncTombstonesSql =
    "SELECT object_id, deleted_at FROM sync_tombstones ORDER BY deleted_at, object_id";
inline constexpr std::string_view kRelationTombstonesForSyncSql =
    "SELECT from_id, to_id, kind, deleted_at\n"
    "         FROM sync_relation_tombstones\n"
    "         ORDER BY deleted_at, from_id, to_id, kind";
// ?1 is the limit.
inline constexpr std::string_view kPendingOutboxSql =
    "SELECT operation_id, event, object_id, object_type, occurred_at, payload, attempts, state\n"
    "           FROM sync_outbox\n"
    "          WHERE state = 'pending'\n"
    "          ORDER BY occurred_at ASC, operation_id ASC\n"
    "          LIMIT ?1";

// Gives every pending entry of an integration event whose operation id still
// starts with "pending:event:" the id "{device_id}:event:{event_id}"; returns
// the number of entries changed.
sqlite::Result<std::int64_t> assign_outbox_operation_ids(sqlite::Connection& conn,
                                                         std::string_view device_id);

// Each appends one JSON array to `out`. Columns are read as listings read
// object rows (objects/object_rows.h): a blob as UTF-8 text, a real or
// numeric text time as whole milliseconds. A row that still cannot be read is
// left out with one stderr line naming its id, and the list goes on; a failing
// statement ends it, and `out` then holds a partial text.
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
