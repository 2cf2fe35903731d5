// Step 15: the person type, person-reference fields, and one person object for
// each distinct name that objects carry.
#include <map>
#include <string>

#include "common/text.h"
#include "db/data_steps.h"
#include "db/schema_fields.h"
#include "objects/store.h"

namespace corvane::db {
namespace {

// The props members that name a person, in the order they are read.
constexpr std::string_view kNameMembers[] = {"assignee", "reporter", "owner", "lead", "person"};

// A type and those of its fields that are to hold people.
struct ReferenceFields {
  std::string_view type;
  std::vector<std::string_view> fields;
};

}  // namespace

// Works in an order that matters: the person type is seeded before any person object is created,
// and all names are gathered before the first insert, so the scan of `objects` never runs over
// rows this step adds.
sqlite::Result<void> migrate_v15_person_type(sqlite::Connection& conn) {
  if (auto r = seed_type(conn, "person",
                         {{"email", plain_field("text")},
                          {"avatar", plain_field("text")},
                          {"accountId", plain_field("text")}},
                         "@", "#64748b");
      !r) {
    return r;
  }

  const ReferenceFields references[] = {{"task", {"assignee", "reporter"}},
                                        {"issue", {"assignee", "reporter"}},
                                        {"project", {"owner", "lead"}},
                                        {"milestone", {"owner"}}};
  for (const auto& [type, names] : references) {
    const TypeSchemaStatements statements = schema_by_name(type);
    auto text = read_type_schema(conn, statements);
    if (!text) return std::unexpected(text.error());
    // A type that is not in the table is passed over, and the rest are still handled.
    if (!*text) continue;
    auto parsed = json::parse(**text);
    json::Value schema = parsed ? std::move(*parsed) : json::Object{{"fields", json::Object{}}};
    json::Object& fields = ensure_schema_fields_object(schema);
    // set() replaces a definition that is already there, unlike add_missing_type_fields, so an
    // `assignee` declared as text becomes a people field.
    for (std::string_view name : names) fields.set(std::string(name), plain_field("people"));
    if (auto r = write_type_schema(conn, statements, write_sorted(schema)); !r) return r;
  }

  // Lower-cased name -> the name as first met; ordered by the lower-cased key.
  std::map<std::string, std::string> people;
  {
    // The query has no filter, so names on trashed objects count too. The enclosing block ends the
    // statement's use before objects are created below.
    auto stmt = conn.prepare_cached("SELECT props FROM objects");
    if (!stmt) return std::unexpected(stmt.error());
    for (;;) {
      auto has = stmt->step();
      if (!has) return std::unexpected(has.error());
      if (!*has) break;
      auto props = stmt->row().get_text(0);
      if (!props) return std::unexpected(props.error());
      auto parsed = json::parse(*props);
      if (!parsed) continue;
      for (std::string_view member : kNameMembers) {
        const json::Value* value = parsed->find(member);
        if (value == nullptr || !value->is_string()) continue;
        const std::string_view name = common::trim(value->as_string());
        if (name.empty()) continue;
        // The first spelling met wins: "Ann" followed by " ann " gives one entry, with key "ann"
        // and name "Ann".
        people.try_emplace(common::to_lower(name), name);
      }
    }
  }

  for (const auto& [key, name] : people) {
    // EXISTS gives one row whatever it finds, so an error here is a real database failure. A
    // trashed person does not count as present, and a new one is created beside it.
    auto present = conn.query_row(
        "SELECT EXISTS(SELECT 1 FROM objects WHERE type = 'person' AND lower(title) = lower(?1) "
        "AND trashed_at IS NULL)",
        {std::string_view(name)}, [](const sqlite::Row& row) { return row.get_int(0); });
    if (!present) return std::unexpected(present.error());
    if (*present != 0) continue;
    // The title is the spelling as first met, not the lower-cased key. A failure stops the step
    // with the people created so far left to the caller's transaction.
    auto created = objects::create_object(conn, "person", name, std::nullopt, "{}", std::nullopt);
    if (!created) return std::unexpected(created.error());
  }
  return {};
}

}  // namespace corvane::db
