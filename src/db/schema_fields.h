// Helpers for the migration steps that add fields to stored type schemas.
#pragma once

#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/sqlite.h"

namespace corvane::db {

// Brings a parsed type schema into the shape {"fields": {...}} in place and
// returns its `fields` object, for the caller to add or change definitions.
// A schema that is not an object becomes {} and a `fields` member that is not
// an object becomes {}, each with a "migration: ..." line on stderr; a missing
// `fields` member is added silently. The reference stays valid until `schema`
// is changed by the caller in another way.
json::Object& ensure_schema_fields_object(json::Value& schema);

// Adds {"type":"tags"} as field `tags` to the schema of each named type, in
// order. A missing type is skipped; a schema that already has `tags` is left
// byte for byte. Returns the first database error; types handled before it
// keep their new schema.
sqlite::Result<void> ensure_tags_field(sqlite::Connection& conn,
                                       const std::vector<std::string_view>& type_names);

}  // namespace corvane::db
