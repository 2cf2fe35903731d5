/*
 * Stores object types and moves objects from one type to another. A type's schema is kept as JSON
 * text and parsed only where a rule needs it. The largest operation, set_object_type, loads the
 * object, compares the old and new schemas through props_rejected_by_type, drops the props that no
 * longer fit, then updates the row and records history in one transaction. check_type_namespace
 * works on its arguments alone and is meant to run before upsert_type, which does not call it.
 */
#include "objects/types.h"

#include <fmt/format.h>

#include "common/clock.h"
#include "common/text.h"
#include "objects/history.h"

namespace corvane::objects {
namespace {

// The column order is a contract with type_from_row, which reads by position.
constexpr std::string_view kSelectType = "SELECT name, schema, icon, color FROM types";

// name and schema must hold text; icon and color may be NULL and then stay empty in the result.
sqlite::Result<ObjectType> type_from_row(const sqlite::Row& row) {
  ObjectType t;
  auto name = row.get_text(0);
  if (!name) return std::unexpected(name.error());
  auto schema = row.get_text(1);
  if (!schema) return std::unexpected(schema.error());
  auto icon = row.get_opt_text(2);
  if (!icon) return std::unexpected(icon.error());
  auto color = row.get_opt_text(3);
  if (!color) return std::unexpected(color.error());
  return ObjectType{std::move(*name), std::move(*schema), std::move(*icon), std::move(*color)};
}

// The definition of field `key` in a schema, or nullptr.
const json::Value* field_definition(const json::Value& schema, std::string_view key) {
  const json::Value* fields = schema.find("fields");
  return fields == nullptr ? nullptr : fields->find(key);
}

// The value is trimmed and both sides are lower-cased in ASCII only, so " Done " fits the option
// "done". Options are not trimmed.
bool status_allowed(const json::Value& definition, const json::Value& value) {
  const json::Value* options = definition.find("options");
  // A definition without an options array restricts nothing, not even to texts.
  if (options == nullptr || !options->is_array()) return true;
  if (!value.is_string()) return false;
  const std::string wanted = common::ascii_lower(common::trim(value.as_string()));
  for (const auto& option : options->as_array()) {
    if (option.is_string() && common::ascii_lower(option.as_string()) == wanted) return true;
  }
  return false;
}

StoreError database_error(sqlite::Error e) { return StoreError::from(std::move(e)); }

}  // namespace

json::Value ObjectType::to_json() const {
  auto opt = [](const std::optional<std::string>& v) {
    return v ? json::Value(*v) : json::Value(nullptr);
  };
  // The schema goes out as its stored text, not as a nested object; a missing icon or color is
  // written as null.
  json::Object out;
  out.push_back("name", name);
  out.push_back("schema", schema);
  out.push_back("icon", opt(icon));
  out.push_back("color", opt(color));
  return json::Value(std::move(out));
}

sqlite::Result<std::vector<ObjectType>> list_types(sqlite::Connection& conn) {
  static const std::string sql = fmt::format("{} ORDER BY name", kSelectType);
  return conn.query_map(sql, {}, type_from_row);
}

sqlite::Result<ObjectType> upsert_type(sqlite::Connection& conn, std::string_view name,
                                       std::string_view schema,
                                       const std::optional<std::string>& icon,
                                       const std::optional<std::string>& color) {
  // The schema is always replaced, but an icon or color left out keeps the stored one. Passing
  // none therefore cannot clear them.
  auto written = conn.execute(
      "INSERT INTO types (name, schema, icon, color) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT(name) DO UPDATE SET schema = ?2, icon = COALESCE(?3, types.icon), "
      "color = COALESCE(?4, types.color)",
      {name, schema, icon, color});
  if (!written) return std::unexpected(written.error());
  static const std::string sql = fmt::format("{} WHERE name = ?1", kSelectType);
  return conn.query_row(sql, {name}, type_from_row);
}

sqlite::Result<json::Value> type_schema(sqlite::Connection& conn, std::string_view name) {
  auto text = conn.query_row("SELECT schema FROM types WHERE name = ?1", {name},
                             [](const sqlite::Row& row) { return row.get_text(0); });
  if (!text) {
    // An unknown type is not an error here: it gives a default Value, as does a schema that does
    // not parse, so a type change can go on without a usable schema.
    if (text.error().kind == sqlite::Error::Kind::QueryReturnedNoRows) return json::Value();
    return std::unexpected(text.error());
  }
  auto parsed = json::parse(*text);
  return parsed ? std::move(*parsed) : json::Value();
}

std::expected<void, std::string> ensure_type_exists(sqlite::Connection& conn,
                                                    std::string_view name) {
  auto found = conn.query_row("SELECT 1 FROM types WHERE name = ?1", {name},
                              [](const sqlite::Row& row) { return row.get_int(0); });
  if (!found) return std::unexpected(fmt::format("unknown object type: {}", name));
  return {};
}

std::expected<Object, StoreError> set_object_type(sqlite::Connection& conn, std::string_view id,
                                                  std::string_view new_type,
                                                  std::optional<std::int64_t> expected_updated_at) {
  // The write lock is taken up front, so a writer in another process makes us
  // wait for the busy time-out instead of failing between the read and the
  // update. The guard rolls back on every early return.
  auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Mode::Immediate);
  if (!tx) return std::unexpected(database_error(std::move(tx.error())));

  auto loaded = get_object(conn, id);
  if (!loaded) return std::unexpected(database_error(std::move(loaded.error())));
  if (!*loaded) return std::unexpected(StoreError::not_found());
  Object object = std::move(**loaded);

  // Nothing to change: no write, no new updated_at and no history entry.
  if (object.type == new_type) {
    if (auto c = tx->commit(); !c) return std::unexpected(database_error(std::move(c.error())));
    return object;
  }

  auto old_schema = type_schema(conn, object.type);
  if (!old_schema) return std::unexpected(database_error(std::move(old_schema.error())));
  auto new_schema = type_schema(conn, new_type);
  if (!new_schema) return std::unexpected(database_error(std::move(new_schema.error())));

  // The stored text is written back unchanged unless a member is dropped; props that are not a
  // JSON object also pass through as they are.
  std::string props = object.props;
  if (auto parsed = json::parse(props); parsed && parsed->is_object()) {
    json::Object& members = parsed->as_object();
    // Repeated keys are merged first, so each key is judged once, by the value that counts.
    members.collapse_duplicates();
    json::Object kept;
    bool removed = false;
    for (auto& [key, value] : members) {
      // The test must come before the move below, since it still reads the value.
      if (props_rejected_by_type(key, value, *new_schema, *old_schema)) {
        removed = true;
      } else {
        kept.push_back(key, std::move(value));
      }
    }
    if (removed) props = json::write(json::Value(std::move(kept)), {.sort_keys = true});
  }

  // ?4 is the caller's expected version; NULL switches the comparison off. The check sits in the
  // UPDATE itself, so a stale version changes no row. updated_at rises by at least 1.
  auto changed = conn.execute(
      "UPDATE objects SET type = ?2, props = ?5, updated_at = MAX(?3, updated_at + 1) "
      "WHERE id = ?1 AND (?4 IS NULL OR updated_at = ?4)",
      {id, new_type, common::now_ms(), expected_updated_at, props});
  if (!changed) return std::unexpected(database_error(std::move(changed.error())));

  auto after = get_object(conn, id);
  if (!after) return std::unexpected(database_error(std::move(after.error())));
  // Zero changed rows can mean a missing object or a stale version; the read-back tells them
  // apart, so this test comes before the conflict test.
  if (!*after) return std::unexpected(StoreError::not_found());
  if (*changed == 0) return std::unexpected(StoreError::conflict());

  // History takes the object as read after the update, and within the same transaction: if the
  // entry fails, the type change is rolled back too.
  if (auto h = record_history_entry(conn, **after, HistorySource::Local, std::nullopt); !h) {
    return std::unexpected(database_error(std::move(h.error())));
  }
  if (auto c = tx->commit(); !c) return std::unexpected(database_error(std::move(c.error())));
  return std::move(**after);
}

std::expected<void, std::string> check_type_namespace(std::string_view name,
                                                      std::string_view schema,
                                                      const std::optional<std::string>& plugin_id) {
  if (!plugin_id) return {};
  auto parsed = json::parse(schema);
  if (!parsed) return {};
  const json::Value* behaviour = parsed->find("behaviour");
  // Only a non-empty `behaviour` object brings the rule into force; types without such flags may
  // have any name.
  if (behaviour == nullptr || !behaviour->is_object() || behaviour->as_object().empty()) return {};
  // The dot belongs to the prefix: for plugin "cal", "cal.event" passes while "calendar" is
  // refused.
  const std::string prefix = *plugin_id + ".";
  if (name.starts_with(prefix)) return {};
  return std::unexpected(fmt::format(
      R"(type "{}" carries behaviour flags but is not namespaced to "{}")", name, *plugin_id));
}

// Decides whether a prop is dropped on a type change. Say the old schema defines `due` and
// `status`, and the new one only `status` with options ["open"]. Then `due` is dropped, a `note`
// that neither defines is kept, and a status of "done" is dropped while "Open" stays.
bool props_rejected_by_type(std::string_view key, const json::Value& value,
                            const json::Value& new_schema, const json::Value& old_schema) {
  // Tags and underscore members belong to no schema's fields, so they survive every type change.
  if (key.starts_with('_') || key == "tags") return false;
  const json::Value* definition = field_definition(new_schema, key);
  // status is judged more strictly than other keys: it goes whenever the new type does not define
  // it, even if the old one did not either.
  if (key == "status") {
    return definition == nullptr || !status_allowed(*definition, value);
  }
  if (definition != nullptr) return false;
  return field_definition(old_schema, key) != nullptr;
}

}  // namespace corvane::objects
