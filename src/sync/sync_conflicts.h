// Conflict records: the pairs (original, copy) that a sync peer declared as
// conflicting copies, with the fields in which they differ, kept in
// `sync_conflicts`. This module reads them; a record never changes an object.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/sqlite.h"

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

// A stored field list: the names of a JSON array of strings. Any other text
// (not JSON, not an array, an element that is not a string) reads as an empty
// list; never fails.
std::vector<std::string> parse_field_list(std::string_view text);

// The records whose original and copy both exist and are neither trashed nor
// archived, in no defined order. The first row that cannot be read fails the
// whole read with the database's error. Reads only; the caller serialises the
// connection.
sqlite::Result<std::vector<Descriptor>> live_descriptors(sqlite::Connection& conn);

}  // namespace corvane::sync
