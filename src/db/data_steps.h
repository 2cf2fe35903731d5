// Migration steps that rewrite stored data rather than only the schema. The
// migration runner calls each at its version, on the connection it is bringing
// up to date, before the connection is shared. None opens a transaction of its
// own except step 11.
//
// Every step returns the first database error it meets (a statement that
// fails, a column that is not text where text is read). Malformed JSON in
// stored schemas or props is never an error: each step says how it treats it.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/sqlite.h"

namespace corvane::db {

// Version 7: copies the field declarations that objects keep in their props
// member `_customFields` into the schema of their type; a field already in the
// schema keeps its definition, and for each type the first object met decides.
sqlite::Result<void> migrate_v7_custom_fields(sqlite::Connection& conn);

// Versions 8 to 10 (the same routine three times): sets the built-in fields of
// the task, issue and project schemas, replacing fields of the same name and
// keeping the others. A second run writes the same text again.
sqlite::Result<void> normalize_work_item_schemas(sqlite::Connection& conn);

// Version 11: adds the planning types and turns stored milestones into objects.
// Runs as one unit: its own "BEGIN IMMEDIATE" transaction, or a savepoint when
// the caller already holds a transaction. A failure leaves nothing behind, so a
// second run never converts a project's milestones twice.
sqlite::Result<void> migrate_v11_planning_types(sqlite::Connection& conn);

// Version 13: seeds the finance types and adds the finance fields to the
// project schema.
sqlite::Result<void> migrate_v13_finance_types(sqlite::Connection& conn);

// Version 15: seeds the person type, makes the person-naming fields of task,
// issue, project and milestone of type "people", and creates one person object
// for each distinct name (case-insensitively) that objects carry in those
// fields, unless a person that is not in the trash already has that name.
sqlite::Result<void> migrate_v15_person_type(sqlite::Connection& conn);

// ------------------------------------------------------------ shared by the steps

// Field definitions by name, in the order a step applies them.
using FieldList = std::vector<std::pair<std::string_view, json::Value>>;

// Where a step reads and writes one type's schema: the two statements and, for
// statements with a ?-parameter for the name, the name to bind (the read binds
// it as ?1, the write as ?2 after the schema text).
struct TypeSchemaStatements {
  std::string_view read_sql;
  std::string_view write_sql;
  std::optional<std::string_view> bound_name;
};

// The statements that read and write a type's schema by a bound name.
TypeSchemaStatements schema_by_name(std::string_view type_name);

// Reads the type's schema text; none when the type has no row. A value that is
// not text fails with the database layer's column-type error.
sqlite::Result<std::optional<std::string>> read_type_schema(
    sqlite::Connection& conn, const TypeSchemaStatements& statements);

// Writes `schema_text` as the type's schema.
sqlite::Result<void> write_type_schema(sqlite::Connection& conn,
                                       const TypeSchemaStatements& statements,
                                       std::string_view schema_text);

// Adds each (field name, definition) missing from the type's schema `fields`,
// keeping existing fields whatever they hold, and writes the schema back
// (compact, keys sorted) even when nothing was added. A missing type row does
// nothing; schema text that is not JSON starts from {"fields":{}}.
sqlite::Result<void> add_missing_type_fields(
    sqlite::Connection& conn, const TypeSchemaStatements& statements,
    const FieldList& fields);

// Seeds a built-in type whose schema is {"fields":{…}} with `fields` (written
// compact, keys sorted). A row of that name is left untouched.
sqlite::Result<void> seed_type(sqlite::Connection& conn, std::string_view name,
                               const FieldList& fields, std::string_view icon,
                               std::string_view color);

// One built-in type that a step seeds with seed_type.
struct SeedType {
  std::string_view name;
  FieldList fields;
  std::string_view icon;
  std::string_view color;
};

// A select field definition {"options":[…],"type":"select"} and a plain one
// {"type":…}.
json::Value select_field(std::initializer_list<std::string_view> options);
json::Value plain_field(std::string_view type);

// Writes a JSON value the way the steps store what they edit: compact, with
// the members of every object in ascending byte order of their keys.
std::string write_sorted(const json::Value& value);

}  // namespace corvane::db
