// Tags: the props member `tags`, an array of texts. Replacing one object's
// tag list, and gathering every tag in use.
//
// Both run on the caller's connection and open no transaction.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/sqlite.h"
#include "objects/object.h"

namespace corvane::objects {

// Why set_tags changed nothing.
struct SetTagsError {
  enum class Kind {
    Database,        // `database` holds the error
    PropsNotJson,    // the stored props do not parse; `json` holds the reader's error
    PropsNotObject,  // the stored props parse to something other than an object
  };
  Kind kind = Kind::Database;
  sqlite::Error database;
  json::Error json;

  static SetTagsError from_database(sqlite::Error e);
  static SetTagsError props_not_json(json::Error e);
  static SetTagsError props_not_object();

  // The database error's own text, or
  // "cannot set tags: the props of {id} are not valid JSON ({reader's error})" /
  // "cannot set tags: the props of {id} are not a JSON object".
  std::string to_string(std::string_view id) const;
};

// Replaces the `tags` member of object `id` with `tags`, in order and unchanged
// (no trimming, duplicates and empty texts kept), keeps every other member
// (hidden ones included), writes the props compact with members in ascending
// byte order, and raises `updated_at` to max(now, old + 1). Answers the object
// as read back, or none when no object has the id (nothing written).
//
// Stored props that are not a JSON object are refused rather than overwritten:
// replacing them would lose them, and this write keeps no history to recover
// them from. Nothing is written then.
//
// Records no history, rebuilds no links, checks no expected version.
std::expected<std::optional<Object>, SetTagsError> set_tags(sqlite::Connection& conn,
                                                            std::string_view id,
                                                            const std::vector<std::string>& tags);

// Every distinct tag in use over all objects (live, archived and trashed), in
// the database's binary text order. A text `tags` counts as one tag; array
// elements that are arrays or objects count as their JSON text; numbers,
// booleans and nulls are skipped, so one malformed object does not hide the
// tags of all others. Objects whose props are not valid JSON contribute none.
sqlite::Result<std::vector<std::string>> list_all_tags(sqlite::Connection& conn);

}  // namespace corvane::objects
