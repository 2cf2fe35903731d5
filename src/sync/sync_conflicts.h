// Conflict records: the pairs (original, copy) that a sync peer declared as
// conflicting copies, with the fields in which they differ, kept in
// `sync_conflicts`. This module reads them; a record never changes an object.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/sqlite.h"
#include "objects/object.h"

namespace corvane::sync {

// One conflict record as it travels in JSON (the plugin API's
// SyncConflictDescriptor). Fields in the order of its JSON form.
struct Descriptor {
  std::string original_id;
  std::string copy_id;
  std::vector<std::string> fields;  // field names, as stored

  bool operator==(const Descriptor&) const = default;
  // {"originalId": …, "copyId": …, "fields": [ … ]}
  json::Value to_json() const;
};

// The field names a conflict record may carry.
inline constexpr std::string_view kConflictFieldNames[] = {
    "type", "title", "props", "content", "parent_id", "trashed_at", "archived_at"};

// Reads a descriptor sent by a peer: an object with exactly the keys
// `originalId`, `copyId` (strings) and `fields` (an array of strings), or an
// array of those three values in that order. Anything else gives none.
std::optional<Descriptor> read_descriptor(const json::Value& value);

// A stored field list: the names of a JSON array of strings. Any other text
// (not JSON, not an array, an element that is not a string) reads as an empty
// list; never fails.
std::vector<std::string> parse_field_list(std::string_view text);

// The records whose original and copy both exist and are neither trashed nor
// archived, in no defined order. The first row that cannot be read fails the
// whole read with the database's error. Reads only; the caller serialises the
// connection.
sqlite::Result<std::vector<Descriptor>> live_descriptors(sqlite::Connection& conn);

// Every record, by copy id. Reads only.
sqlite::Result<std::vector<Descriptor>> list_conflicts(sqlite::Connection& conn);

// The first descriptor of `descriptors` whose copy id equals `copy_id` byte
// for byte, or nullptr. The pointer refers into `descriptors`.
const Descriptor* find_conflict_of_copy(const std::vector<Descriptor>& descriptors,
                                        std::string_view copy_id);

// The row of a recorded copy: its original and its field list as stored.
struct RecordedOriginal {
  std::string original_id;
  std::string fields;  // JSON text, unparsed
};

// The copy's row, or none when the copy is not recorded.
sqlite::Result<std::optional<RecordedOriginal>> recorded_original_of(sqlite::Connection& conn,
                                                                     std::string_view copy_id);

// Records `value` (one entry of a peer's conflict list) as the conflict of its
// copy with its original. Returns true when a row was written; false, with
// nothing written, when the value is not a valid descriptor, an id is not a
// UUID (32 digits, hyphenated, in braces or "urn:uuid:"; kept as written), the
// ids are equal, the field list is empty, longer than 7 or names a field not
// in kConflictFieldNames, either object is missing, their types differ, or
// the copy is already recorded with another original. A copy recorded with
// the same original gets the union of both field lists. Stored lists are
// sorted, without repeats, compact JSON. Only database errors fail.
// Runs in the caller's transaction.
sqlite::Result<bool> record_conflict(sqlite::Connection& conn, const json::Value& value);

// 64 lower-case hex digits: SHA-256 of "[" + serialize_object(object) + "," +
// the object's revision mark (or "null" without one) + "]". Changes whenever a
// field or the mark changes. Fails only with a database error.
sqlite::Result<std::string> object_stamp(sqlite::Connection& conn, const objects::Object& object);

// One row of the conflict list.
struct ConflictListRow {
  Descriptor descriptor;
  std::string title;       // the original's
  std::string copy_title;  // the copy's
  std::int64_t created_at = 0;  // the copy's

  // {"descriptor": …, "title": …, "copyTitle": …, "createdAt": …}
  json::Value to_json() const;
};

// Rows in a page of the live conflicts (both objects neither trashed nor
// archived), oldest copy first, ties by copy id.
inline constexpr int kConflictPageSize = 50;

// The page of kConflictPageSize live conflicts starting at `offset` (a
// negative offset counts as 0). The first row that cannot be read fails it.
sqlite::Result<std::vector<ConflictListRow>> list_page(sqlite::Connection& conn,
                                                       std::int64_t offset);

// Both objects of a conflict with their stamps.
struct ConflictPair {
  objects::Object original;
  objects::Object copy;
  std::optional<Descriptor> descriptor;  // none when the copy is not recorded
  std::string original_stamp;
  std::string copy_stamp;

  // {"original", "copy", "descriptor", "originalStamp", "copyStamp"}
  json::Value to_json() const;
};

// Loads the pair of `copy_id`: a recorded copy with its recorded original
// (`original_id` is then not consulted), else the given original. Errors, in
// the order checked: "unlinked" (not recorded and no original given),
// "invalid_pair" (original equals copy), "not_found" (either object missing),
// "unavailable" (either trashed or archived, or their types differ), or a
// database error's text.
std::expected<ConflictPair, std::string> load_pair(sqlite::Connection& conn,
                                                   std::string_view copy_id,
                                                   const std::optional<std::string>& original_id);

}  // namespace corvane::sync
