// The request and the answer of sync_apply: the records a sync plugin brings
// back from a peer, and the counters it gets in return.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/json.h"
#include "objects/object.h"
#include "sync/records.h"

namespace corvane::sync {

// What a peer sends. Keys are snake_case; declaration order (which the array
// form follows): conflicts, cursor, objects, relations, tombstones,
// relation_tombstones, acknowledged_operations, expected.
struct SyncApplyRequest {
  // Conflict descriptors, kept unparsed until the conflict step.
  std::vector<json::Value> conflicts;
  // The cursor of the export of this device that the peer planned from.
  std::int64_t cursor = 0;
  std::vector<objects::Object> objects;
  std::vector<SyncRelation> relations;
  std::vector<SyncTombstone> tombstones;
  std::vector<SyncRelationTombstone> relation_tombstones;
  std::vector<std::string> acknowledged_operations;
  // The plan: object id → the `updated_at` the peer planned against, none when
  // it planned on the object not existing here. Absent (or null) means no
  // plan; an empty list is a plan. A key given twice counts once, its last
  // value winning, as a map reads it.
  std::optional<std::vector<std::pair<std::string, std::optional<std::int64_t>>>> expected;

  // Object form: unknown keys skipped, a key given twice fails with "duplicate
  // field `{key}`", the first missing required key (cursor, objects,
  // relations, tombstones, relation_tombstones in that order) with "missing
  // field `{key}`"; `conflicts` and `acknowledged_operations` may be missing
  // or null (empty), `expected` missing or null (no plan).
  // Array form: 6 to 8 elements in declaration order; fewer fail with
  // "invalid length {n}, expected struct SyncApplyRequest with 8 elements"
  // (n the count given, 1 for an empty array), more with "invalid length
  // {n}, expected fewer elements in array".
  // Anything else: "invalid type: {found}, expected struct SyncApplyRequest".
  // Records fail with the messages of their readers (sync/records.h); lists
  // that are not arrays with "invalid type: {found}, expected a sequence", a
  // plan that is not an object with "…, expected a map".
  static std::expected<SyncApplyRequest, json::Error> from_json(const json::Value& value);
};

// The answer: counters, the request's cursor, and the refused ids.
struct SyncApplyResult {
  std::int64_t applied_objects = 0;
  std::int64_t added_relations = 0;
  std::int64_t deleted_relations = 0;
  std::int64_t deleted_objects = 0;
  std::int64_t acknowledged_operations = 0;
  std::int64_t cursor = 0;
  std::vector<std::string> stale_objects;  // each once, ascending by bytes

  bool operator==(const SyncApplyResult&) const = default;
  // {"appliedObjects", "addedRelations", "deletedRelations", "deletedObjects",
  //  "acknowledgedOperations", "cursor", "staleObjects"} in that order.
  json::Value to_json() const;
};

}  // namespace corvane::sync
