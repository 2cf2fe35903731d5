/*
 * Finds the objects that link to a given one with a single join, and builds each result from its
 * row: first the object's columns, then the relation's kind.
 */
#include "objects/backlinks.h"

namespace corvane::objects {
namespace {

// The ten object columns come first, so object_from_row reads them by
// position; the relation's kind follows them.
constexpr int kKindColumn = 10;

}  // namespace

json::Value Backlink::to_json() const {
  json::Value out = object_to_json(object);
  out.as_object().push_back("kind", json::Value(kind));
  return out;
}

sqlite::Result<std::vector<Backlink>> get_backlinks(sqlite::Connection& conn, std::string_view id) {
  // Columns 0 to 9 run from o.id to parent_id, which puts r.kind at 10; a column added before it
  // must also move kKindColumn. The join yields one entry per matching relation, and an object
  // that links to itself is listed too.
  return conn.query_map(
      "SELECT o.id, o.type, o.title, o.content, o.props, o.created_at, o.updated_at, "
      "o.archived_at, o.trashed_at, (SELECT to_id FROM relations WHERE from_id = o.id AND kind = "
      "'in' LIMIT 1) AS parent_id, r.kind FROM relations r JOIN objects o ON o.id = r.from_id "
      "WHERE r.to_id = ?1 AND r.kind = 'links_to' AND o.archived_at IS NULL AND o.trashed_at IS "
      "NULL ORDER BY o.updated_at DESC",
      {id}, [](const sqlite::Row& row) -> sqlite::Result<Backlink> {
        auto object = object_from_row(row);
        if (!object) return std::unexpected(object.error());
        auto kind = row.get_text(kKindColumn);
        if (!kind) return std::unexpected(kind.error());
        return Backlink{std::move(*object), std::move(*kind)};
      });
}

}  // namespace corvane::objects
