/*
 * Turns the JSON of a sync request into a SyncApplyRequest and a SyncApplyResult back into JSON.
 * from_json picks read_map or read_sequence by the shape of the value; both hand their elements to
 * read_field, which chooses the reader for that position and fills the same output struct. The
 * Field numbers tie these together, as index of the key names, of the seen flags and of the array
 * elements. The first error ends the reading and is returned in place of the partly filled struct.
 */
#include "sync/apply_request.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace corvane::sync {
namespace {

using json::Error;

// The request's keys in declaration order.
enum Field : std::size_t {
  // These values are also the element positions of the array form and the order in which missing
  // keys are reported, so moving one changes what peers must send.
  kConflicts, kCursor, kObjects, kRelations, kTombstones, kRelationTombstones,
  kAcknowledged, kExpected, kFieldCount
};
// Indexed by Field, so both lists must keep the same order. A name too many does not compile, but
// one too few does and leaves an empty name at the end.
constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "conflicts", "cursor", "objects", "relations", "tombstones", "relation_tombstones",
    "acknowledged_operations", "expected"};
// The array form may leave off the last two elements.
constexpr std::size_t kMinElements = 6;

// Counts for the object form only, where a key may be absent. In the array form conflicts must
// hold its place, if only with null.
bool optional_field(std::size_t field) {
  return field == kConflicts || field == kAcknowledged || field == kExpected;
}

// Reads every element of a list with `read_one`; the first failure wins.
template <class T, class ReadOne>
std::expected<void, Error> read_list(const json::Value& v, std::vector<T>& out, ReadOne&& read_one) {
  if (!v.is_array()) {
    return std::unexpected(json::invalid_type(v, "a sequence"));
  }
  out.reserve(v.as_array().size());
  for (const json::Value& item : v.as_array()) {
    auto read = read_one(item);
    if (!read) {
      return std::unexpected(read.error());
    }
    out.push_back(std::move(*read));
  }
  return {};
}

std::expected<void, Error> read_expected(const json::Value& v, SyncApplyRequest& out) {
  if (v.is_null()) {
    return {};
  }
  if (!v.is_object()) {
    return std::unexpected(json::invalid_type(v, "a map"));
  }
  json::Object members = v.as_object();
  members.collapse_duplicates();
  // Set before the first member is read, so that {} gives a plan without entries, unlike null,
  // which leaves the field unset. {"a":5,"b":null} becomes a with 5 and b with none.
  auto& plan = out.expected.emplace();
  plan.reserve(members.size());
  for (const auto& [id, planned] : members) {
    if (planned.is_null()) {
      plan.emplace_back(id, std::nullopt);
      continue;
    }
    auto n = json::to_i64(planned);
    if (!n) {
      return std::unexpected(n.error());
    }
    plan.emplace_back(id, *n);
  }
  return {};
}

std::expected<void, Error> read_field(std::size_t field, const json::Value& v,
                                      SyncApplyRequest& out) {
  switch (field) {
    case kConflicts:
      if (v.is_null()) {
        return {};
      }
      // The descriptors are copied as they are. The spelled-out return type gives read_list the
      // expected that it tests and dereferences, as the other readers do.
      return read_list(v, out.conflicts,
                       [](const json::Value& item) -> std::expected<json::Value, Error> { return item; });
    case kCursor: {
      auto n = json::to_i64(v);
      if (!n) {
        return std::unexpected(n.error());
      }
      out.cursor = *n;
      return {};
    }
    case kObjects:
      return read_list(v, out.objects, read_sync_object);
    case kRelations:
      return read_list(v, out.relations, SyncRelation::from_json);
    case kTombstones:
      return read_list(v, out.tombstones, SyncTombstone::from_json);
    case kRelationTombstones:
      return read_list(v, out.relation_tombstones, SyncRelationTombstone::from_json);
    case kAcknowledged:
      if (v.is_null()) {
        return {};
      }
      return read_list(v, out.acknowledged_operations, json::to_string);
    case kExpected:
      return read_expected(v, out);
    default:
      return {};
  }
}

std::expected<SyncApplyRequest, Error> read_map(const json::Object& members) {
  SyncApplyRequest out;
  std::array<bool, kFieldCount> seen{};
  for (const auto& [key, v] : members) {
    const auto found = std::find(kFieldNames.begin(), kFieldNames.end(), key);
    if (found == kFieldNames.end()) {
      continue;
    }
    const auto field = static_cast<std::size_t>(found - kFieldNames.begin());
    // Tested before the value is read, so a repeated key is reported as such even when its second
    // value is malformed.
    if (seen[field]) {
      return std::unexpected(json::duplicate_field(key));
    }
    seen[field] = true;
    if (auto r = read_field(field, v, out); !r) {
      return std::unexpected(r.error());
    }
  }
  // Runs after the members were read, so a malformed value is reported ahead of a missing key.
  for (std::size_t field = 0; field < kFieldCount; ++field) {
    if (!seen[field] && !optional_field(field)) {
      return std::unexpected(json::missing_field(kFieldNames[field]));
    }
  }
  return out;
}

std::expected<SyncApplyRequest, Error> read_sequence(const json::Array& items) {
  // Elements are read in order before the count is judged, as a reader that
  // walks the sequence finds them.
  SyncApplyRequest out;
  // Stops after eight elements: nine with a bad cursor give the cursor's error, nine good ones the
  // length error below.
  for (std::size_t field = 0; field < std::min<std::size_t>(items.size(), kFieldCount); ++field) {
    if (auto r = read_field(field, items[field], out); !r) {
      return std::unexpected(r.error());
    }
  }
  if (items.size() > kFieldCount) {
    return std::unexpected(json::invalid_length(items.size(), "fewer elements in array"));
  }
  if (items.size() < kMinElements) {
    // The leading conflicts list may be left off too, so an empty array is
    // first missing the cursor, at position 1.
    return std::unexpected(json::invalid_length(std::max<std::size_t>(items.size(), 1),
                                                "struct SyncApplyRequest with 8 elements"));
  }
  return out;
}

json::Value string_list(const std::vector<std::string>& ids) {
  json::Array out;
  out.reserve(ids.size());
  for (const auto& id : ids) out.emplace_back(id);
  return json::Value(std::move(out));
}

}  // namespace

std::expected<SyncApplyRequest, json::Error> SyncApplyRequest::from_json(const json::Value& value) {
  if (value.is_object()) {
    return read_map(value.as_object());
  }
  if (value.is_array()) {
    return read_sequence(value.as_array());
  }
  return std::unexpected(json::invalid_type(value, "struct SyncApplyRequest"));
}

// The order of the calls is the order of the members. Unlike the request's keys, these are
// camelCase.
json::Value SyncApplyResult::to_json() const {
  json::Object out;
  out.reserve(7);
  out.emplace_back("appliedObjects", json::Value(applied_objects));
  out.emplace_back("addedRelations", json::Value(added_relations));
  out.emplace_back("deletedRelations", json::Value(deleted_relations));
  out.emplace_back("deletedObjects", json::Value(deleted_objects));
  out.emplace_back("acknowledgedOperations", json::Value(acknowledged_operations));
  out.emplace_back("cursor", json::Value(cursor));
  out.emplace_back("staleObjects", string_list(stale_objects));
  return json::Value(std::move(out));
}

}  // namespace corvane::sync
