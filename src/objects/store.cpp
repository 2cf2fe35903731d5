/*
 * Inserts an object row together with its optional parent relation, and strips hidden members from
 * a props text. create_object only draws a fresh id and hands over to insert_object, which does
 * all the database work inside one savepoint: row, relation, read-back, release.
 * strip_hidden_props works on text alone and touches no database.
 */
#include "objects/store.h"

#include "common/clock.h"
#include "common/json.h"
#include "common/uuid.h"
#include "objects/relations.h"

namespace corvane::objects {

sqlite::Result<Object> insert_object(sqlite::Connection& conn, std::string_view id,
                                     std::string_view type, std::string_view title,
                                     std::optional<std::string_view> content,
                                     std::optional<std::string_view> props,
                                     std::optional<std::string_view> parent_id) {
  // One savepoint: all or nothing, and one commit (each commit of a file in
  // rollback-journal mode costs several disk syncs) rather than one per
  // statement of the row, the relation and the sync journal.
  auto savepoint = sqlite::Savepoint::begin(conn, "insert_object");
  if (!savepoint) return std::unexpected(savepoint.error());
  const std::int64_t now = common::now_ms();
  // ?6 is bound once and used twice, so created_at and updated_at start out exactly equal.
  auto inserted = conn.execute(
      "INSERT INTO objects (id, type, title, content, props, created_at, updated_at, "
      "archived_at, trashed_at)\n"
      "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, NULL, NULL)",
      {id, type, title, content.value_or("{}"), props.value_or("{}"), now});
  if (!inserted) return std::unexpected(inserted.error());
  if (parent_id) {
    auto relation = add_relation(conn, id, *parent_id, "in");
    if (!relation) return std::unexpected(relation.error());
  }
  // Read back before the release, so a failed or empty read still counts as a failure of the whole
  // insertion.
  auto object = get_object(conn, id);
  if (!object) return std::unexpected(object.error());
  if (!*object) return std::unexpected(sqlite::Error::no_rows());
  if (auto released = savepoint->release(); !released) {
    return std::unexpected(released.error());
  }
  return std::move(**object);
}

sqlite::Result<Object> create_object(sqlite::Connection& conn, std::string_view type,
                                     std::string_view title,
                                     std::optional<std::string_view> content,
                                     std::optional<std::string_view> props,
                                     std::optional<std::string_view> parent_id) {
  const std::string id = common::new_uuid_v4_text();
  return insert_object(conn, id, type, title, content, props, parent_id);
}

std::string strip_hidden_props(std::string_view props) {
  auto parsed = json::parse(props);
  if (!parsed || !parsed->is_object()) return std::string(props);
  bool removed = false;
  for (auto key : HIDDEN_PROP_KEYS) {
    // erase stands left of `||` so that it runs for every key, even once an earlier one was found.
    removed = parsed->as_object().erase(key) || removed;
  }
  // Without a removal the parsed value is dropped, which spares the text a reordering. With one,
  // {"b":1,"_projectCalendarEvents":[],"a":2} becomes {"a":2,"b":1}.
  if (!removed) return std::string(props);
  return json::write(*parsed, {.pretty = false, .sort_keys = true});
}

}  // namespace corvane::objects
