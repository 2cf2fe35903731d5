// The sync journal: workspace settings in `sync_state`, the local revision
// counter and per-object revision marks, relation stamps, and the relation
// entries of the outbox.
//
// Every operation runs on the caller's connection and inside whatever
// transaction the caller holds (none begins, commits or rolls back), and
// returns the database's error unchanged. The caller serialises use of the
// connection (the workspace connection sits behind AppState's mutex).
//
// Marking and the relation bookkeeping check for their tables first and do
// nothing on a file whose schema steps have not created them yet (the schema
// steps that create objects run before the sync tables exist). The outbox
// writer, the acknowledgement and the revision read do not check, and fail with
// the database's error where their table is missing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/sqlite.h"

namespace corvane::sync {

// The earliest stamp that beats `stamp`: stamp + 1, held at the top of the
// signed 64-bit range.
std::int64_t stamp_after(std::int64_t stamp);

// The value stored under `key` in `sync_state`, or none when no row has it.
sqlite::Result<std::optional<std::string>> get_sync_state(sqlite::Connection& conn,
                                                          std::string_view key);

// Inserts `key` with `value`, or replaces the value of an existing row.
sqlite::Result<void> set_sync_state(sqlite::Connection& conn, std::string_view key,
                                    std::string_view value);

// Reads `local_rev` (missing, unparsable or out-of-range text counts as 0),
// stores max(now, stored + step) back under it and returns that value.
// REQUIRES: `sync_state` exists; step is 0 (export cursor) or 1 (a mark).
sqlite::Result<std::int64_t> bump_local_revision(sqlite::Connection& conn, std::int64_t step);

// Reads a `local_rev` text: an optional sign, then one or more ASCII digits,
// within the signed 64-bit range; anything else gives none.
std::optional<std::int64_t> parse_local_rev(std::string_view text);

// Records that `object_id` changed now without its `updated_at` moving: bumps
// the local revision by one and stores it as the object's mark. The counter
// advances even when no object has the id (no mark is written then). Does
// nothing when `sync_local_marks` does not exist.
sqlite::Result<void> mark_local_revision(sqlite::Connection& conn, std::string_view object_id);

// The object's revision mark, or none when it has no mark.
sqlite::Result<std::optional<std::int64_t>> local_revision_of(sqlite::Connection& conn,
                                                              std::string_view object_id);

// Whether the relation stamp tables exist (the test is on `sync_relation_state`).
sqlite::Result<bool> relation_sync_tables_exist(sqlite::Connection& conn);

// The next stamp of a relation: max(floor, 1 + the larger of its stored
// creation and deletion stamps, each 0 when absent). `floor` without the
// relation stamp tables.
sqlite::Result<std::int64_t> relation_sync_stamp(sqlite::Connection& conn,
                                                 std::string_view from_id,
                                                 std::string_view to_id, std::string_view kind,
                                                 std::int64_t floor);

// Raises the relation's stored creation stamp to `stamp` and deletes its
// tombstone when that is not later than `stamp`. Nothing without the tables.
sqlite::Result<void> record_relation_state(sqlite::Connection& conn, std::string_view from_id,
                                           std::string_view to_id, std::string_view kind,
                                           std::int64_t stamp);

// Appends a pending relation entry to `sync_outbox` under the operation id
// "{device_id or pending}:operation:{fresh uuid}", with object type "relation".
// `event` is "relation.created" or "relation.deleted"; `payload` is JSON text.
sqlite::Result<void> insert_relation_outbox_entry(sqlite::Connection& conn,
                                                  std::string_view event,
                                                  std::string_view object_id,
                                                  std::int64_t occurred_at,
                                                  std::string_view payload);

// The payload of a relation outbox entry: compact JSON with the keys
// `{stamp_key}`, `from_id`, `kind`, `to_id` in that (byte) order, where
// `stamp_key` is "created_at" or "deleted_at".
std::string relation_outbox_payload(std::string_view stamp_key, std::int64_t stamp,
                                    std::string_view from_id, std::string_view to_id,
                                    std::string_view kind);

// Moves each listed pending entry to "acked" at the current time, in order;
// returns how many entries moved. The first failure ends it; earlier updates
// stay in the caller's transaction.
sqlite::Result<std::int64_t> acknowledge_outbox_entry(sqlite::Connection& conn,
                                                      const std::vector<std::string>& operation_ids);

// Counts one delivery attempt for each listed pending entry, in order (an id
// listed twice counts twice).
sqlite::Result<void> mark_outbox_attempts(sqlite::Connection& conn,
                                          const std::vector<std::string>& operation_ids);

// While no device id exists, at most this many pending entries are kept (the
// newest, by insertion): a workspace that never syncs must not grow by an entry
// per write for good, and what the dropped entries describe every snapshot
// carries as state.
inline constexpr std::int64_t kPendingOutboxCapWithoutDevice = 2000;
// Acknowledged entries are deleted this long after their acknowledgement.
inline constexpr std::int64_t kAckedOutboxRetentionMs = 30LL * 24 * 60 * 60 * 1000;

// Outbox housekeeping, run at start-up and at each export: deletes entries
// acknowledged at least kAckedOutboxRetentionMs ago and, while `sync_state`
// holds no `device_id`, every pending entry but the newest
// kPendingOutboxCapWithoutDevice. Runs in the caller's transaction, if any.
sqlite::Result<void> prune_outbox(sqlite::Connection& conn);

}  // namespace corvane::sync
