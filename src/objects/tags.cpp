/*
 * Replaces the tag list in one object's props and gathers the distinct tags of all objects.
 * set_tags reads the object, parses its props, swaps the `tags` member, writes the whole text back
 * and reads the row again. Its failures travel as SetTagsError, which keeps the database's error
 * apart from props that cannot be edited; list_all_tags leaves the work to a single SQL query.
 */
#include "objects/tags.h"

#include <fmt/format.h>

#include "common/clock.h"

namespace corvane::objects {

std::string SetTagsError::to_string(std::string_view id) const {
  switch (kind) {
    case Kind::PropsNotJson:
      return fmt::format("cannot set tags: the props of {} are not valid JSON ({})", id,
                         json.to_string());
    // The object's id comes from the caller because the error itself does not store it.
    case Kind::PropsNotObject:
      return fmt::format("cannot set tags: the props of {} are not a JSON object", id);
    case Kind::Database:
      break;
  }
  return database.to_string();
}

SetTagsError SetTagsError::from_database(sqlite::Error e) {
  SetTagsError error;
  error.kind = Kind::Database;
  error.database = std::move(e);
  return error;
}

SetTagsError SetTagsError::props_not_json(json::Error e) {
  SetTagsError error;
  error.kind = Kind::PropsNotJson;
  error.json = std::move(e);
  return error;
}

SetTagsError SetTagsError::props_not_object() {
  SetTagsError error;
  error.kind = Kind::PropsNotObject;
  return error;
}

// The read and the update are separate statements, and the update compares no version. The caller
// must therefore keep other writers out in between, or their change to props is overwritten.
std::expected<std::optional<Object>, SetTagsError> set_tags(sqlite::Connection& conn,
                                                            std::string_view id,
                                                            const std::vector<std::string>& tags) {
  auto db_error = [](sqlite::Error e) {
    return std::unexpected(SetTagsError::from_database(std::move(e)));
  };
  auto object = get_object(conn, id);
  if (!object) return db_error(std::move(object.error()));
  // An unknown id is a successful answer without an object, not an error.
  if (!*object) return std::optional<Object>{};

  auto props = json::parse((*object)->props);
  if (!props) {
    return std::unexpected(SetTagsError::props_not_json(props.error()));
  }
  if (!props->is_object()) {
    return std::unexpected(SetTagsError::props_not_object());
  }
  // Read the props as a map would: of a repeated key the last value counts, so
  // the new list cannot end up beside an older `tags` member.
  json::Object& members = props->as_object();
  members.collapse_duplicates();
  json::Array list;
  list.reserve(tags.size());
  for (const auto& tag : tags) list.emplace_back(tag);
  members.set("tags", json::Value(std::move(list)));
  const std::string text = json::write(*props, {.pretty = false, .sort_keys = true});

  // updated_at grows even when the clock stands still or runs back: with 1000 stored, a clock of
  // 990 gives 1001 and a clock of 5000 gives 5000.
  auto updated = conn.execute(
      "UPDATE objects SET props = ?2, updated_at = MAX(?3, updated_at + 1) WHERE id = ?1",
      {id, text, common::now_ms()});
  if (!updated) return db_error(std::move(updated.error()));

  auto after = get_object(conn, id);
  if (!after) return db_error(std::move(after.error()));
  return std::move(*after);
}

// json_each yields one row per array element, or a single row when `tags` is a plain text. Props
// of {"tags":["b","a",7]} and {"tags":"a"} together give "a", "b".
sqlite::Result<std::vector<std::string>> list_all_tags(sqlite::Connection& conn) {
  // json_each gives numbers and booleans as SQL numbers and null as NULL,
  // which are not tags; reading them as text would fail the whole listing.
  return conn.query_map(
      "SELECT DISTINCT je.value FROM objects o, json_each(o.props, '$.tags') je "
      "WHERE json_valid(o.props) AND je.type IN ('text', 'array', 'object') "
      "ORDER BY je.value",
      {}, [](const sqlite::Row& row) { return row.get_text(0); });
}

}  // namespace corvane::objects
