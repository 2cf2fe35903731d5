/*
 * Reads, extends and writes back the JSON schemas kept in the `types` table, on behalf of the
 * migration steps. A TypeSchemaStatements value carries the SELECT and UPDATE for one type, and
 * add_missing_type_fields runs the whole path: read, parse, shape with
 * ensure_schema_fields_object, add, write. seed_type inserts a new row instead, from definitions
 * that select_field and plain_field build. No transaction is opened here, so a caller that needs
 * several changes to stand or fall together must hold one.
 */
#include "db/data_steps.h"
#include "db/schema_fields.h"

namespace corvane::db {

// The name is ?1 when reading but ?2 when writing, which matches the order in which
// write_type_schema binds its values.
TypeSchemaStatements schema_by_name(std::string_view type_name) {
  return {"SELECT schema FROM types WHERE name = ?1",
          "UPDATE types SET schema = ?1 WHERE name = ?2", type_name};
}

sqlite::Result<std::optional<std::string>> read_type_schema(
    sqlite::Connection& conn, const TypeSchemaStatements& statements) {
  auto stmt = conn.prepare_cached(statements.read_sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (statements.bound_name) {
    if (auto b = stmt->bind({*statements.bound_name}); !b) return std::unexpected(b.error());
  }
  auto has = stmt->step();
  if (!has) return std::unexpected(has.error());
  // No row is an empty optional, not an error, so callers can skip a type that does not exist. A
  // stored empty string still comes back as a value.
  if (!*has) return std::optional<std::string>{};
  auto text = stmt->row().get_text(0);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

sqlite::Result<void> write_type_schema(sqlite::Connection& conn,
                                       const TypeSchemaStatements& statements,
                                       std::string_view schema_text) {
  auto r = statements.bound_name
               ? conn.execute(statements.write_sql, {schema_text, *statements.bound_name})
               : conn.execute(statements.write_sql, {schema_text});
  if (!r) return std::unexpected(r.error());
  return {};
}

sqlite::Result<void> add_missing_type_fields(
    sqlite::Connection& conn, const TypeSchemaStatements& statements,
    const FieldList& fields) {
  auto text = read_type_schema(conn, statements);
  if (!text) return std::unexpected(text.error());
  if (!*text) return {};
  auto parsed = json::parse(**text);
  // Unparsable text starts from a shape that is already right, so the next call prints no message;
  // valid JSON of the wrong kind, such as `[]`, is reported there.
  json::Value schema = parsed ? std::move(*parsed)
                              : json::Value(json::Object{{"fields", json::Object{}}});
  json::Object& defined = ensure_schema_fields_object(schema);
  for (const auto& [name, definition] : fields) {
    if (!defined.contains(name)) defined.push_back(std::string(name), definition);
  }
  // Written even when no field was added, so the stored text ends up with sorted keys either way.
  return write_type_schema(conn, statements, write_sorted(schema));
}

sqlite::Result<void> seed_type(sqlite::Connection& conn, std::string_view name,
                               const FieldList& fields, std::string_view icon,
                               std::string_view color) {
  json::Object defined;
  for (const auto& [field, definition] : fields) defined.push_back(std::string(field), definition);
  const std::string schema = write_sorted(json::Object{{"fields", std::move(defined)}});
  // OR IGNORE makes a conflict with an existing row a success that changes nothing: its schema,
  // icon and color stay, and `fields` is not merged into it.
  auto r = conn.execute(
      "INSERT OR IGNORE INTO types (name, schema, icon, color) VALUES (?1, ?2, ?3, ?4)",
      {name, std::string_view(schema), icon, color});
  if (!r) return std::unexpected(r.error());
  return {};
}

// The options keep the order given, since sorting keys does not reorder arrays: {"a", "b"} is
// written as {"options":["a","b"],"type":"select"}.
json::Value select_field(std::initializer_list<std::string_view> options) {
  json::Array list;
  for (auto option : options) list.emplace_back(option);
  return json::Object{{"options", std::move(list)}, {"type", "select"}};
}

json::Value plain_field(std::string_view type) { return json::Object{{"type", type}}; }

std::string write_sorted(const json::Value& value) {
  return json::write(value, {.pretty = false, .sort_keys = true});
}

}  // namespace corvane::db
