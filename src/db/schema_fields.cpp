// Steps that add fields to built-in type schemas (23, 24, 30), the history
// columns of step 29, and the schema-shaping helper of the data steps.
#include "db/schema_fields.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "db/migrations.h"

namespace corvane::db {
namespace {

using sqlite::Connection;
using sqlite::Result;

// Sorting the keys makes the stored text independent of insertion order: a `tags` field appended
// after `title` is still written before it.
constexpr json::WriteOptions kSortedCompact{.pretty = false, .sort_keys = true};

// Reads a schema through `select_sql` (bound to `type_name` when given),
// adds `field` with `definition` unless present, and writes it back through
// `update_sql` (?1 the schema, ?2 the name when given). No row: nothing to do.
Result<void> add_field_if_missing(Connection& conn, std::string_view select_sql,
                                  std::string_view update_sql,
                                  std::optional<std::string_view> type_name,
                                  std::string_view field, const json::Value& definition) {
  auto read_text = [](const sqlite::Row& row) { return row.get_text(0); };
  // The two branches differ only in what is bound: SQL that spells the type name out has no ?1, so
  // it gets an empty list.
  auto stored = type_name ? conn.query_row(select_sql, {*type_name}, read_text)
                          : conn.query_row(select_sql, {}, read_text);
  if (!stored) {
    if (stored.error().kind == sqlite::Error::Kind::QueryReturnedNoRows) {
      return {};
    }
    return std::unexpected(stored.error());
  }
  // Text that is not JSON, null and any other non-object value all start over
  // from an empty schema: none of them holds fields worth keeping.
  auto parsed = json::parse(*stored);
  json::Value schema = json::Object{};
  if (parsed && parsed->is_object()) {
    schema = std::move(*parsed);
  }
  json::Object& object = schema.as_object();
  json::Value* fields = object.find("fields");
  // The pointer is null when the member is missing, so it has to be looked up again after the
  // insert. A present value of the wrong kind is overwritten in place, and the pointer goes on
  // naming it.
  if (fields == nullptr) {
    object.push_back("fields", json::Object{});
    fields = object.find("fields");
  } else if (!fields->is_object()) {
    *fields = json::Object{};
  }
  // Only the name is compared, so an existing definition stays even when it differs from the new
  // one. Returning before the write also leaves the stored text as it was. A schema that was reset
  // above cannot leave here, since its field list is empty.
  if (fields->as_object().contains(field)) {
    return {};
  }
  fields->as_object().push_back(std::string(field), definition);
  const std::string text = json::write(schema, kSortedCompact);
  auto written = type_name ? conn.execute(update_sql, {text, *type_name})
                           : conn.execute(update_sql, {text});
  if (!written) {
    return std::unexpected(written.error());
  }
  return {};
}

}  // namespace

// Repairs from the outside in, because as_object() needs an object to work on. For example `[]` is
// reported and becomes {}, then gains `fields` silently, while {"fields":3,"icon":"x"} loses only
// the 3 and keeps `icon`.
json::Object& ensure_schema_fields_object(json::Value& schema) {
  if (!schema.is_object()) {
    std::fputs("migration: type schema was not a JSON object; resetting to {}\n", stderr);
    schema = json::Object{};
  }
  json::Object& object = schema.as_object();
  json::Value* fields = object.find("fields");
  // The member inserted here is already an object, so the check below passes and a merely missing
  // `fields` prints nothing.
  if (fields == nullptr) {
    object.push_back("fields", json::Object{});
    fields = object.find("fields");
  }
  if (!fields->is_object()) {
    std::fputs("migration: type schema \"fields\" was not a JSON object; resetting to {}\n",
               stderr);
    *fields = json::Object{};
  }
  return fields->as_object();
}

// Each type is read and written on its own, and no transaction is opened here. Running it again
// changes nothing, because add_field_if_missing stops at a `tags` that is already there.
Result<void> ensure_tags_field(Connection& conn, const std::vector<std::string_view>& type_names) {
  const json::Value tags = json::Object{{"type", "tags"}};
  for (std::string_view name : type_names) {
    if (auto r = add_field_if_missing(conn, "SELECT schema FROM types WHERE name = ?1",
                                      "UPDATE types SET schema = ?1 WHERE name = ?2", name, "tags",
                                      tags);
        !r) {
      return r;
    }
  }
  return {};
}

Result<void> migrate_v23_work_item_tags(Connection& conn) {
  return ensure_tags_field(conn, {"task", "issue", "project"});
}

// The type name is part of both statements, so no name is passed and the schema text is the one
// bound value.
Result<void> migrate_v24_issue_start_date(Connection& conn) {
  return add_field_if_missing(conn, "SELECT schema FROM types WHERE name = 'issue'",
                              "UPDATE types SET schema = ?1 WHERE name = 'issue'", std::nullopt,
                              "startDate", json::Object{{"type", "date"}});
}

Result<void> migrate_v30_note_tags(Connection& conn) { return ensure_tags_field(conn, {"note"}); }

Result<void> migrate_v29_history_columns(Connection& conn) {
  auto names = conn.query_map("SELECT name FROM pragma_table_info('history')", {},
                              [](const sqlite::Row& row) { return row.get_text(0); });
  if (!names) {
    return std::unexpected(names.error());
  }
  auto has = [&](std::string_view column) {
    return std::find(names->begin(), names->end(), column) != names->end();
  };
  struct Column {
    std::string_view name;
    std::string_view alter;
  };
  // SQLite accepts a NOT NULL column on a table with rows only with a non-null default, so older
  // rows read as 'local'. The other two columns are NULL there.
  constexpr Column kColumns[] = {
      {"source", "ALTER TABLE history ADD COLUMN source TEXT NOT NULL DEFAULT 'local'"},
      {"writer", "ALTER TABLE history ADD COLUMN writer TEXT"},
      {"session_start", "ALTER TABLE history ADD COLUMN session_start INTEGER"},
  };
  // Each column is tested separately, so a table that already has `source` still gets `writer` and
  // `session_start`.
  for (const Column& column : kColumns) {
    if (has(column.name)) {
      continue;
    }
    if (auto r = conn.execute_batch(column.alter); !r) {
      return r;
    }
  }
  return {};
}

}  // namespace corvane::db
