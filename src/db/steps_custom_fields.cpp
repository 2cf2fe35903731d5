// Step 7: custom field declarations of objects copied into type schemas.
#include <map>
#include <string>

#include "db/data_steps.h"

namespace corvane::db {
namespace {

// Field maps keep their members in ascending byte order of the field names,
// which is the order in which declarations are considered and merged.
using FieldMap = std::map<std::string, json::Value>;

}  // namespace

sqlite::Result<void> migrate_v7_custom_fields(sqlite::Connection& conn) {
  std::map<std::string, FieldMap> by_type;
  {
    auto stmt = conn.prepare_cached("SELECT type, props FROM objects");
    if (!stmt) return std::unexpected(stmt.error());
    for (;;) {
      auto has = stmt->step();
      if (!has) return std::unexpected(has.error());
      if (!*has) break;
      auto type = stmt->row().get_text(0);
      if (!type) return std::unexpected(type.error());
      auto props = stmt->row().get_text(1);
      if (!props) return std::unexpected(props.error());
      auto parsed = json::parse(*props);
      if (!parsed) continue;
      const json::Value* declared = parsed->find("_customFields");
      if (declared == nullptr || !declared->is_object()) continue;
      FieldMap& fields = by_type[*type];
      // Within one object a later duplicate of a name replaces the earlier one,
      // as a map read from JSON would; across objects the first one met wins.
      FieldMap own;
      for (const auto& [name, definition] : declared->as_object()) own[name] = definition;
      for (auto& [name, definition] : own) fields.try_emplace(name, std::move(definition));
    }
  }

  for (const auto& [type, fields] : by_type) {
    if (fields.empty()) continue;
    auto text = read_type_schema(conn, schema_by_name(type));
    if (!text) return std::unexpected(text.error());
    if (!*text) continue;
    auto parsed = json::parse(**text);
    json::Value schema = parsed && parsed->is_object() ? std::move(*parsed) : json::Object{};
    json::Object& root = schema.as_object();
    json::Value* defined = root.find("fields");
    if (defined == nullptr || !defined->is_object()) {
      root.set("fields", json::Object{});
      defined = root.find("fields");
    }
    for (const auto& [name, definition] : fields) {
      if (!defined->as_object().contains(name)) defined->as_object().push_back(name, definition);
    }
    auto r = conn.execute("UPDATE types SET schema = ?2 WHERE name = ?1",
                          {std::string_view(type), write_sorted(schema)});
    if (!r) return std::unexpected(r.error());
  }
  return {};
}

}  // namespace corvane::db
