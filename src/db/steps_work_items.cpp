// Steps 8 to 10: the built-in fields of the work-item schemas.
#include <string>

#include "db/data_steps.h"

namespace corvane::db {
namespace {

// Brings the stored schemas of the task, issue and project types in line with the built-in field
// lists given here. normalize_work_item_schemas takes the types one by one: it reads the schema
// text, repairs its shape where needed, sets the built-in fields and writes the result back. It
// opens no transaction, so after an error the types already written stay written unless the
// caller's own transaction undoes them.
FieldList task_fields() {
  return {
      {"status", select_field({"triage", "backlog", "todo", "open", "assigned", "in-progress",
                               "pending", "waiting", "blocked", "done", "closed"})},
      {"priority", select_field({"none", "low", "medium", "high", "urgent"})},
      {"due", plain_field("date")},
      {"startDate", plain_field("date")},
      {"reportedDate", plain_field("date")},
      {"reminder", plain_field("date")},
      {"recurrence", select_field({"none", "daily", "weekly", "monthly"})},
      {"assignee", plain_field("text")},
      {"reporter", plain_field("text")},
      {"team", plain_field("text")},
      {"estimate", plain_field("number")},
  };
}

FieldList issue_fields() {
  return {
      {"status", select_field({"triage", "open", "assigned", "in-progress", "pending", "waiting",
                               "blocked", "resolved", "closed"})},
      {"priority", select_field({"none", "low", "medium", "high", "urgent"})},
      {"severity", select_field({"minor", "moderate", "major", "critical"})},
      {"due", plain_field("date")},
      {"reportedDate", plain_field("date")},
      {"reminder", plain_field("date")},
      {"recurrence", select_field({"none", "daily", "weekly", "monthly"})},
      {"assignee", plain_field("text")},
      {"reporter", plain_field("text")},
      {"team", plain_field("text")},
      {"estimate", plain_field("number")},
  };
}

FieldList project_fields() {
  return {
      {"status", select_field({"planned", "active", "pending", "on-hold", "blocked", "completed",
                               "cancelled", "closed"})},
      {"priority", select_field({"none", "low", "medium", "high", "urgent"})},
      {"startDate", plain_field("date")},
      {"targetDate", plain_field("date")},
      {"owner", plain_field("text")},
      {"lead", plain_field("text")},
      {"team", plain_field("text")},
  };
}

}  // namespace

sqlite::Result<void> normalize_work_item_schemas(sqlite::Connection& conn) {
  const std::pair<std::string_view, FieldList> work_items[] = {
      {"task", task_fields()}, {"issue", issue_fields()}, {"project", project_fields()}};
  for (const auto& [type, builtins] : work_items) {
    const TypeSchemaStatements statements = schema_by_name(type);
    auto text = read_type_schema(conn, statements);
    if (!text) return std::unexpected(text.error());
    // No schema text for this type means there is nothing to normalize, so the type is skipped
    // without an error.
    if (!*text) continue;
    auto parsed = json::parse(**text);
    // Text that does not parse is replaced by an empty schema. Valid JSON of another kind, such as
    // `[1]`, becomes an empty object on the next line and gets its `fields` further down.
    json::Value schema = parsed ? std::move(*parsed) : json::Object{{"fields", json::Object{}}};
    if (!schema.is_object()) schema = json::Object{};
    json::Object& root = schema.as_object();
    const json::Value* defined = root.find("fields");
    if (defined == nullptr || !defined->is_object()) root.set("fields", json::Object{});
    // The lookup cannot give null here, since the line before has put an object under `fields` if
    // none was there.
    json::Object& fields = root.find("fields")->as_object();
    // A stored definition under a built-in name gives way to the one above, so an option added to
    // a stored `status` is not kept. Fields under other names stay.
    for (const auto& [name, definition] : builtins) fields.set(std::string(name), definition);
    if (auto r = write_type_schema(conn, statements, write_sorted(schema)); !r) return r;
  }
  return {};
}

}  // namespace corvane::db
