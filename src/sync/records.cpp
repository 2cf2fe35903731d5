/*
 * Reads JSON values into typed sync records by means of field tables. Each record has a table of
 * names and kinds; read_record picks the map or the sequence reader, which gives one FieldValue
 * per table row, and the take functions then unpack these by index into the record. Table order,
 * the indexes used and the member order of the target struct must therefore agree. The first error
 * met is passed up unchanged. The tombstone lookup at the end reads a database row and uses none
 * of this.
 */
#include "sync/records.h"

#include <array>
#include <cstddef>
#include <span>
#include <variant>
#include <vector>

#include <fmt/format.h>

namespace corvane::sync {
namespace {

// The optional kinds accept null, and in map form also absence; the other two must be present with
// a value of their type.
enum class FieldKind { Text, Integer, OptionalInteger, OptionalText };

struct FieldSpec {
  std::string_view name;
  FieldKind kind;
};

// A field as read: absent or null (monostate), text or integer.
using FieldValue = std::variant<std::monostate, std::string, std::int64_t>;
using Fields = std::vector<FieldValue>;

bool is_optional(FieldKind kind) {
  return kind == FieldKind::OptionalInteger || kind == FieldKind::OptionalText;
}

// The kind alone settles which alternative comes back: text kinds give a string, integer kinds an
// int64, and monostate appears only for an optional kind. The take functions rely on this. A null
// for a required kind is not caught here but goes on to the converter.
std::expected<FieldValue, json::Error> read_field(const json::Value& v, FieldKind kind) {
  if (is_optional(kind) && v.is_null()) return FieldValue{};
  if (kind == FieldKind::Text || kind == FieldKind::OptionalText) {
    auto text = json::to_string(v);
    if (!text) return std::unexpected(text.error());
    return FieldValue{std::move(*text)};
  }
  auto n = json::to_i64(v);
  if (!n) return std::unexpected(n.error());
  return FieldValue{*n};
}

std::expected<Fields, json::Error> read_map(const json::Object& members,
                                            std::span<const FieldSpec> specs) {
  Fields out(specs.size());
  // Kept apart from `out` because an optional field read as null leaves the same monostate as one
  // that never occurred. Without it, a parent_id given first as null and then as text would not
  // count as a duplicate.
  std::vector<bool> seen(specs.size(), false);
  for (const auto& [key, v] : members) {
    // If two specs had the same name, the first would take the key and the second would stay
    // unseen, so names within one table must differ.
    std::size_t i = 0;
    while (i < specs.size() && specs[i].name != key) ++i;
    if (i == specs.size()) continue;
    // Checked before the value is read, so an id given as "a" and then as 5 reports the duplicate
    // and not the wrong type.
    if (seen[i]) return std::unexpected(json::duplicate_field(specs[i].name));
    seen[i] = true;
    auto field = read_field(v, specs[i].kind);
    if (!field) return std::unexpected(field.error());
    out[i] = std::move(*field);
  }
  for (std::size_t i = 0; i < specs.size(); ++i) {
    // Runs once all members are read, so a bad value anywhere in the object is reported ahead of a
    // missing field.
    if (!seen[i] && !is_optional(specs[i].kind)) {
      return std::unexpected(json::missing_field(specs[i].name));
    }
  }
  return out;
}

std::expected<Fields, json::Error> read_sequence(const json::Array& items,
                                                 std::span<const FieldSpec> specs,
                                                 std::string_view record) {
  Fields out(specs.size());
  for (std::size_t i = 0; i < specs.size(); ++i) {
    // Tested per element and not up front, so that errors in the elements present come first. With
    // the two tombstone fields, [5] fails on the type of 5, while ["a"] passes index 0 and fails
    // at index 1 with length 1.
    if (i == items.size()) {
      return std::unexpected(json::invalid_length(
          items.size(), fmt::format("struct {} with {} elements", record, specs.size())));
    }
    auto field = read_field(items[i], specs[i].kind);
    if (!field) return std::unexpected(field.error());
    out[i] = std::move(*field);
  }
  // Reached only when every expected element was read: ["a", 1, 2] against two specs fails here
  // with length 3.
  if (items.size() > specs.size()) {
    return std::unexpected(json::invalid_length(items.size(), "fewer elements in array"));
  }
  return out;
}

// Reads `value` as the record named `record` with the fields `specs`; one
// FieldValue per spec, in spec order.
std::expected<Fields, json::Error> read_record(const json::Value& value, std::string_view record,
                                               std::span<const FieldSpec> specs) {
  if (value.is_object()) return read_map(value.as_object(), specs);
  if (value.is_array()) return read_sequence(value.as_array(), specs, record);
  return std::unexpected(json::invalid_type(value, fmt::format("struct {}", record)));
}

// Moves the string out of the variant, so each index can be taken once. std::get throws if the
// alternative differs, which is why the function chosen for an index must match the kind in its
// table.
std::string take_text(FieldValue& v) { return std::move(std::get<std::string>(v)); }
std::int64_t take_int(const FieldValue& v) { return std::get<std::int64_t>(v); }
std::optional<std::int64_t> take_opt_int(const FieldValue& v) {
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  return std::get<std::int64_t>(v);
}
std::optional<std::string> take_opt_text(FieldValue& v) {
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  return std::move(std::get<std::string>(v));
}

// read_sync_object picks these rows by index, 0 to 9; a row inserted or moved here shifts the
// indexes there.
constexpr std::array<FieldSpec, 10> kObjectFields = {{
    {"id", FieldKind::Text},
    {"type", FieldKind::Text},
    {"title", FieldKind::Text},
    {"content", FieldKind::Text},
    {"props", FieldKind::Text},
    {"created_at", FieldKind::Integer},
    {"updated_at", FieldKind::Integer},
    {"archived_at", FieldKind::OptionalInteger},
    {"trashed_at", FieldKind::OptionalInteger},
    {"parent_id", FieldKind::OptionalText},
}};

constexpr std::array<FieldSpec, 2> kTombstoneFields = {{
    {"object_id", FieldKind::Text},
    {"deleted_at", FieldKind::Integer},
}};

// A relation record: the three keys of the relation, then its stamp.
constexpr std::array<FieldSpec, 4> relation_fields(std::string_view stamp_key) {
  // The table keeps a view of stamp_key, not a copy, so the key's characters must outlive the
  // table; the string literals passed below do.
  return {{{"from_id", FieldKind::Text},
           {"to_id", FieldKind::Text},
           {"kind", FieldKind::Text},
           {stamp_key, FieldKind::Integer}}};
}
// The two tables differ only in the last key. A relation record that carries deleted_at instead of
// created_at has that key skipped as unknown and then fails for the missing created_at.
constexpr auto kRelationFields = relation_fields("created_at");
constexpr auto kRelationTombstoneFields = relation_fields("deleted_at");

}  // namespace

std::expected<std::vector<std::string>, json::Error> read_text_record(const json::Value& value,
                                                                      std::string_view record,
                                                                      std::span<const std::string_view> keys) {
  std::vector<FieldSpec> specs;
  specs.reserve(keys.size());
  // Every spec is a required text, so after a successful read each FieldValue holds a string and
  // take_text fits all of them.
  for (std::string_view key : keys) specs.push_back({key, FieldKind::Text});
  auto fields = read_record(value, record, specs);
  if (!fields) return std::unexpected(fields.error());
  std::vector<std::string> texts;
  texts.reserve(fields->size());
  for (auto& field : *fields) texts.push_back(take_text(field));
  return texts;
}

std::expected<objects::Object, json::Error> read_sync_object(const json::Value& value) {
  auto f = read_record(value, "Object", kObjectFields);
  if (!f) return std::unexpected(f.error());
  auto& v = *f;
  // Values go in by position. Neighbours such as v[5] and v[6], or v[7] and v[8], have the same
  // type, so swapping them would still compile and silently exchange the stamps.
  return objects::Object{take_text(v[0]),    take_text(v[1]),    take_text(v[2]),
                         take_text(v[3]),    take_text(v[4]),    take_int(v[5]),
                         take_int(v[6]),     take_opt_int(v[7]), take_opt_int(v[8]),
                         take_opt_text(v[9])};
}

std::expected<SyncTombstone, json::Error> SyncTombstone::from_json(const json::Value& value) {
  auto f = read_record(value, "SyncTombstone", kTombstoneFields);
  if (!f) return std::unexpected(f.error());
  return SyncTombstone{take_text((*f)[0]), take_int((*f)[1])};
}

std::expected<SyncRelation, json::Error> SyncRelation::from_json(const json::Value& value) {
  auto f = read_record(value, "SyncRelation", kRelationFields);
  if (!f) return std::unexpected(f.error());
  auto& v = *f;
  return SyncRelation{take_text(v[0]), take_text(v[1]), take_text(v[2]), take_int(v[3])};
}

std::expected<SyncRelationTombstone, json::Error> SyncRelationTombstone::from_json(
    const json::Value& value) {
  auto f = read_record(value, "SyncRelationTombstone", kRelationTombstoneFields);
  if (!f) return std::unexpected(f.error());
  auto& v = *f;
  return SyncRelationTombstone{take_text(v[0]), take_text(v[1]), take_text(v[2]), take_int(v[3])};
}

// The outer result carries a database error, the inner optional the absence of a row. Column
// numbers in the callback count from 0 in SELECT order.
sqlite::Result<std::optional<SyncTombstone>> find_sync_tombstone(sqlite::Connection& conn,
                                                                  std::string_view object_id) {
  return conn.query_optional_row(
      "SELECT object_id, deleted_at FROM sync_tombstones WHERE object_id = ?1", {object_id},
      [](const sqlite::Row& row) -> sqlite::Result<SyncTombstone> {
        auto id = row.get_text(0);
        if (!id) return std::unexpected(id.error());
        auto deleted_at = row.get_int(1);
        if (!deleted_at) return std::unexpected(deleted_at.error());
        return SyncTombstone{std::move(*id), *deleted_at};
      });
}

}  // namespace corvane::sync
