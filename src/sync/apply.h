// Applying what a peer sent, in one write transaction: stale detection against
// the peer's plan, acknowledgements, deletions held back by an earlier call,
// object tombstones, relation tombstones, objects, the parents of placed
// objects, relations, conflict descriptors, and the cap on the history.
#pragma once

#include <cstdint>

#include "common/sqlite.h"
#include "sync/apply_request.h"

namespace corvane::sync {

// The history cap every apply ends with, in characters of snapshot.
inline constexpr std::int64_t kSyncHistoryBudget = 268'435'456;

// Applies `request` inside "BEGIN IMMEDIATE" … "COMMIT" on `conn` and answers
// the counters and the refused (stale) ids. The last step trims the whole
// history to `history_budget`.
//
// Held-back deletions: a peer's tombstone of an object that an open AI
// cleanup undo window holds is parked in mcp_cleanup_deferred_tombstones
// instead of applied; a later call applies it once the object is no longer
// held, or lets the object stay (its updated_at raised past the deletion)
// when it was changed here after it was parked.
//
// Errors: the failing statement's error. A failed BEGIN leaves nothing to
// undo; any later failure, a failed COMMIT included, is rolled back before
// the error is returned, so nothing of the call remains and the connection
// is free for the next transaction.
// REQUIRES: no transaction is open on `conn`; the caller holds the
// connection (AppState's lock) for the whole call.
sqlite::Result<SyncApplyResult> apply_sync_request(sqlite::Connection& conn,
                                                   const SyncApplyRequest& request,
                                                   std::int64_t history_budget = kSyncHistoryBudget);

// apply_sync_request on a connection of its own to the workspace file, with
// all waiting for other connections bounded by `wait_ms` in total, as
// db::WriteWait bounds it: once that is spent the call answers SQLite's
// "database is locked" and nothing of it remains.
// REQUIRES: no transaction is open on `conn`; nothing else uses `conn`
// during the call. Afterwards `conn` has no busy handler.
sqlite::Result<SyncApplyResult> apply_sync_request_waiting(sqlite::Connection& conn,
                                                           const SyncApplyRequest& request, int wait_ms,
                                                           std::int64_t history_budget = kSyncHistoryBudget);

}  // namespace corvane::sync
