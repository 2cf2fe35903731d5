// The object record as the store hands it out, its JSON form, and the single
// read by id on which the other object operations rest.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/sqlite.h"

namespace corvane::objects {

// One object. Fields in the order of its JSON form.
struct Object {
  std::string id;
  std::string type;
  std::string title;
  std::string content;  // document JSON or markdown text, as stored
  std::string props;    // JSON text, as stored
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::int64_t> archived_at;
  std::optional<std::int64_t> trashed_at;
  std::optional<std::string> parent_id;  // the `to_id` of its `in` relation

  bool operator==(const Object&) const = default;
};

// Column lists every read of `objects` selects through ("SELECT " + list).
// OBJECT_COLUMNS returns props as stored; VISIBLE_OBJECT_COLUMNS leaves out the
// hidden member of props that are valid JSON.
inline constexpr std::string_view OBJECT_COLUMNS =
    "id, type, title, content, props, created_at, updated_at, archived_at, trashed_at,"
    "(SELECT to_id FROM relations WHERE from_id = id AND kind = 'in' LIMIT 1) AS parent_id";
inline constexpr std::string_view VISIBLE_OBJECT_COLUMNS =
    "id, type, title, content, CASE WHEN json_valid(props) THEN json_remove(props, "
    "'$._projectCalendarEvents') ELSE props END AS props, created_at, updated_at, archived_at, "
    "trashed_at,(SELECT to_id FROM relations WHERE from_id = id AND kind = 'in' LIMIT 1) AS "
    "parent_id";

// Builds an Object from a row of a statement that selects through one of the
// lists above; the ten columns are read at their positions there, each as
// object_rows.h reads it (a blob as text, a real or numeric text as whole
// milliseconds). A missing column, a NULL in a required column or a value that
// reads as none of these fails with the database layer's error; nothing is
// defaulted.
sqlite::Result<Object> object_from_row(const sqlite::Row& row);

// The object's JSON form: one compact object with the ten keys in field order;
// content and props as strings, absent optionals as null.
json::Value object_to_json(const Object& object);
std::string serialize_object(const Object& object);
// The same, taking the texts over from `object` instead of copying them.
json::Value object_to_json(Object&& object);
// The JSON form of the object in `row`, built from the column texts with no
// Object in between: the same value, or the same error, as object_from_row
// followed by object_to_json.
sqlite::Result<json::Value> object_json_from_row(const sqlite::Row& row);
// Appends json::write of that value to `out`, written from the columns
// without building it; on an error `out` is left as it was.
sqlite::Result<void> append_object_json_from_row(const sqlite::Row& row, std::string& out);
// The same, under the name the command layer's answer() finds by lookup.
inline json::Value to_json(const Object& object) { return object_to_json(object); }
inline json::Value to_json(Object&& object) { return object_to_json(std::move(object)); }

// The field an incoming key names (exact, case-sensitive), or Ignored.
enum class ObjectField {
  Id, Type, Title, Content, Props, CreatedAt, UpdatedAt, ArchivedAt, TrashedAt, ParentId, Ignored
};
ObjectField object_field_identifier(std::string_view key);

// Reads an Object from its JSON form. The first seven keys are required
// ("missing field `id`"); `archived_at`, `trashed_at` and `parent_id` may be
// missing or null; other keys are ignored; a key given twice fails
// ("duplicate field `title`").
std::expected<Object, json::Error> object_from_json(const json::Value& value);

// Reads the object with `id` (archived and trashed ones alike, props whole),
// or none when no row has that id. A row that object_from_row refuses (a
// listing leaves it out) is read with its times as SQLite's CAST gives them,
// a NULL creation or change time as 0, so that it can still be opened,
// repaired and deleted.
sqlite::Result<std::optional<Object>> get_object(sqlite::Connection& conn, std::string_view id);

// Succeeds when an object with `id` exists, live or not; otherwise the text
// "object not found: {id}", or a database error's display text.
std::expected<void, std::string> ensure_object_exists(sqlite::Connection& conn,
                                                      std::string_view id);

}  // namespace corvane::objects
