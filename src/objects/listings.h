// The reads that fill the interface's lists: recent objects, the top of the
// tree, the Trash, and the filtered query. Each is one statement and answers
// the list of the objects' JSON forms (object_to_json), built straight from
// the rows; the first row that cannot be read fails the whole list. None
// writes anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/sqlite.h"
#include "objects/object.h"

namespace corvane::objects {

// Defaults of list_objects' paging when the caller gives none.
inline constexpr std::int64_t kListObjectsDefaultLimit = 100;

// Live objects (of `type` when given), newest updated_at first, hidden props
// members left out. `limit` and `offset` go to SQLite as given: a negative
// limit means no limit, a negative offset counts as 0. The answer is the
// list's JSON text, written from the rows (json::Text).
sqlite::Result<json::Value> list_objects(sqlite::Connection& conn,
                                         const std::optional<std::string>& type, std::int64_t limit,
                                         std::int64_t offset);

// Live objects without a parent, of every type but "space", newest first,
// hidden props members left out.
sqlite::Result<json::Array> list_root_objects(sqlite::Connection& conn);

// Every trashed object (archived ones too), most recently trashed first, with
// props whole.
sqlite::Result<json::Array> list_trash(sqlite::Connection& conn);

// The bounds of query_objects' limit and its default.
inline constexpr std::int64_t kQueryDefaultLimit = 500;
inline constexpr std::int64_t kQueryMinLimit = 1;
inline constexpr std::int64_t kQueryMaxLimit = 5000;

struct ObjectQuery {
  std::optional<std::string> parent_id;  // direct children of this object
  std::optional<std::string> type;
  std::optional<std::string> tag;  // `tags` array holds it, or `tags` is this text
  bool include_archived = false;
  std::int64_t limit = kQueryDefaultLimit;  // used as given; see clamp_query_limit
};

// The limit a query uses: the default when none is given, else the value
// clamped to kQueryMinLimit..kQueryMaxLimit.
std::int64_t clamp_query_limit(std::optional<std::int64_t> limit);

// Objects matching every given filter, never trashed ones, newest updated_at
// first, hidden props members left out. The tag filter reads props as JSON:
// a row whose props are not valid JSON fails the statement.
sqlite::Result<json::Array> query_objects(sqlite::Connection& conn, const ObjectQuery& query);

}  // namespace corvane::objects
