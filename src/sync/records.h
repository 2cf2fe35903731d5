// The records that the back end and a sync plugin exchange as JSON: the object
// as synced (objects::Object), object and relation tombstones, relations with
// their creation stamp, and outbox entries. Keys inside every record are the
// snake_case column names, written in the order of the fields below.
//
// The readers take one JSON value in either of two forms:
//   - an object (map form): keys matched exactly; unknown keys skipped with
//     their value; a key given twice fails with "duplicate field `{key}`";
//     afterwards the first required field (in field order) that did not occur
//     fails with "missing field `{key}`"; optional fields that did not occur
//     are null;
//   - an array (sequence form): the fields in order, optional ones too (as
//     null). Elements are checked in order; a short array then fails with
//     "invalid length {n}, expected struct {Record} with {k} elements", a long
//     one with "invalid length {n}, expected fewer elements in array".
// Any other value fails with "invalid type: {found}, expected struct {Record}".
// String fields take JSON strings only (so `content` and `props` never take an
// object); integer fields take integers in the signed 64-bit range only (a
// fraction or exponent is an invalid type, a larger integer an invalid value).
// The first failure ends the read.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/sqlite.h"
#include "objects/object.h"

namespace corvane::sync {

// An object deleted for good.
struct SyncTombstone {
  std::string object_id;
  std::int64_t deleted_at = 0;

  bool operator==(const SyncTombstone&) const = default;
  static std::expected<SyncTombstone, json::Error> from_json(const json::Value& value);
};

// A relation with its creation stamp (0 for a relation that has none).
struct SyncRelation {
  std::string from_id;
  std::string to_id;
  std::string kind;
  std::int64_t created_at = 0;

  bool operator==(const SyncRelation&) const = default;
  static std::expected<SyncRelation, json::Error> from_json(const json::Value& value);
};

// A removed relation with its deletion stamp.
struct SyncRelationTombstone {
  std::string from_id;
  std::string to_id;
  std::string kind;
  std::int64_t deleted_at = 0;

  bool operator==(const SyncRelationTombstone&) const = default;
  static std::expected<SyncRelationTombstone, json::Error> from_json(const json::Value& value);
};

// Reads an object as synced: `id`, `type`, `title`, `content`, `props`,
// `created_at` and `updated_at` are required; `archived_at`, `trashed_at` and
// `parent_id` may be missing or null.
std::expected<objects::Object, json::Error> read_sync_object(const json::Value& value);

// Reads a record named `record` whose fields are the required strings `keys`,
// in the two forms above; the texts in the order of `keys`.
std::expected<std::vector<std::string>, json::Error> read_text_record(const json::Value& value,
                                                                      std::string_view record,
                                                                      std::span<const std::string_view> keys);

// The stored tombstone of `object_id`, or none. Does not check for its table.
sqlite::Result<std::optional<SyncTombstone>> find_sync_tombstone(sqlite::Connection& conn,
                                                                  std::string_view object_id);

}  // namespace corvane::sync
