// Object types: the rows of `types` (a schema, an icon and a colour per name),
// an object's move from one type to another, and the two rules that tie
// objects, types and plugins together.
//
// The type schema is a JSON object. Its `fields` member maps props keys to
// field definitions ({"type": kind, "options": [allowed strings]} for select
// fields); a non-empty `behaviour` object marks a plugin's type. Every other
// member is carried along untouched.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/sqlite.h"
#include "objects/store_error.h"
#include "objects/object.h"

namespace corvane::objects {

// One row of `types`.
struct ObjectType {
  std::string name;
  std::string schema;  // JSON text, stored and answered as it was given
  std::optional<std::string> icon;
  std::optional<std::string> color;

  bool operator==(const ObjectType&) const = default;
  // {"name":…,"schema":…,"icon":…,"color":…}; the schema as a string, absent
  // icon and colour as null.
  json::Value to_json() const;
};

// Every type, by name in binary order.
sqlite::Result<std::vector<ObjectType>> list_types(sqlite::Connection& conn);

// Inserts the type, or gives an existing one the new schema; the stored icon
// and colour stay where none is given. The schema text is stored unchanged
// (not parsed). Answers the row as read back. The insert and the read-back are
// separate statements: a failed read-back leaves the write in place.
sqlite::Result<ObjectType> upsert_type(sqlite::Connection& conn, std::string_view name,
                                       std::string_view schema,
                                       const std::optional<std::string>& icon,
                                       const std::optional<std::string>& color);

// The parsed schema of type `name`; JSON null when no row has the name or its
// text is not valid JSON. A stored value that is not text is an error.
sqlite::Result<json::Value> type_schema(sqlite::Connection& conn, std::string_view name);

// Succeeds when a row of `types` has the name; otherwise, and also when the
// lookup fails, "unknown object type: {name}".
std::expected<void, std::string> ensure_type_exists(sqlite::Connection& conn,
                                                    std::string_view name);

// Moves object `id` to type `new_type` in its own BEGIN IMMEDIATE transaction.
// REQUIRES: no transaction is open on `conn`.
//
// The same type (byte for byte) answers the object untouched, without looking
// at `expected_updated_at`. Otherwise the props members that
// props_rejected_by_type rejects are removed (the rest written compact with
// sorted keys; props untouched when nothing goes or they are not an object),
// the type is set, `updated_at` rises to max(now, old + 1) and a local history
// entry without writer is recorded. A type that `types` lacks counts as one
// without fields. Errors: NotFound for an unknown id, Conflict when
// `expected_updated_at` is given and differs from the stored value; nothing
// changes on any error.
std::expected<Object, StoreError> set_object_type(sqlite::Connection& conn, std::string_view id,
                                                  std::string_view new_type,
                                                  std::optional<std::int64_t> expected_updated_at);

// The namespace rule for types a plugin registers: with `plugin_id` given and
// a schema whose `behaviour` is an object with at least one member, `name` must
// begin with the plugin id and a full stop (byte comparison). Otherwise fails
// with: type "{name}" carries behaviour flags but is not namespaced to
// "{plugin_id}". Every other case (no plugin id, schema not JSON or not an
// object, no or empty `behaviour`) passes.
std::expected<void, std::string> check_type_namespace(std::string_view name,
                                                      std::string_view schema,
                                                      const std::optional<std::string>& plugin_id);

// Whether the props member (`key`, `value`) is dropped when its object moves
// from the type with `old_schema` to the type with `new_schema` (either schema
// may be JSON null, which defines no fields). Keys beginning with "_" and
// "tags" always stay. `status` stays only when the new type defines it and
// its `options` array (if any) holds the value's trimmed text, ASCII letters
// compared without case. Any other key stays when the new type defines it or
// the old one does not.
bool props_rejected_by_type(std::string_view key, const json::Value& value,
                            const json::Value& new_schema, const json::Value& old_schema);

}  // namespace corvane::objects
