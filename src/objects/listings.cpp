/*
 * Reads lists of objects from the database as JSON, most recently updated first, or most recently
 * trashed first for the Trash. list_objects writes its rows straight into one JSON text, while the
 * other listings go through run and read_objects, which build an array of values. On both paths a
 * row that cannot be converted is reported and left out, whereas a failing statement ends the
 * listing with its error.
 */
#include "objects/listings.h"

#include <algorithm>
#include <fmt/format.h>

#include "objects/object_rows.h"

namespace corvane::objects {

namespace {

// Expects a statement that is already bound. An error while stepping drops the objects gathered so
// far.
sqlite::Result<json::Array> read_objects(sqlite::Statement& stmt) {
  json::Array out;
  for (;;) {
    auto has = stmt.step();
    if (!has) return std::unexpected(has.error());
    if (!*has) return out;
    auto object = object_json_from_row(stmt.row());
    if (!object) {
      report_unreadable_object_row(stmt.row(), object.error());
      continue;
    }
    out.push_back(std::move(*object));
  }
}

sqlite::Result<json::Array> run(sqlite::Connection& conn, std::string_view sql,
                                const std::vector<sqlite::Param>& params) {
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind(params); !b) return std::unexpected(b.error());
  return read_objects(*stmt);
}

}  // namespace

sqlite::Result<json::Value> list_objects(sqlite::Connection& conn,
                                         const std::optional<std::string>& type, std::int64_t limit,
                                         std::int64_t offset) {
  // The placeholders shift with the filter: the limit is ?2 when a type is bound and ?1 otherwise,
  // so each text needs its own bind list.
  static const std::string by_type = fmt::format(
      "SELECT {} FROM objects WHERE type = ?1 AND archived_at IS NULL AND trashed_at IS NULL "
      "ORDER BY updated_at DESC LIMIT ?2 OFFSET ?3",
      VISIBLE_OBJECT_COLUMNS);
  static const std::string all = fmt::format(
      "SELECT {} FROM objects WHERE archived_at IS NULL AND trashed_at IS NULL "
      "ORDER BY updated_at DESC LIMIT ?1 OFFSET ?2",
      VISIBLE_OBJECT_COLUMNS);
  auto stmt = conn.prepare_cached(type ? by_type : all);
  if (!stmt) return std::unexpected(stmt.error());
  auto bound = type ? stmt->bind({std::string_view(*type), limit, offset})
                    : stmt->bind({limit, offset});
  if (!bound) return std::unexpected(bound.error());
  // Thousands of objects with their whole content: written from the rows
  // straight into the answer text, with no value in between.
  std::string out = "[";
  for (;;) {
    auto has = stmt->step();
    if (!has) return std::unexpected(has.error());
    if (!*has) break;
    // The length before the comma is the point to return to. When a row fails, the resize removes
    // its comma and any half-written object together; if that was the first row, the length is 1
    // again and the next row gets no comma.
    const std::size_t before = out.size();
    if (before > 1) out += ',';
    if (auto appended = append_object_json_from_row(stmt->row(), out); !appended) {
      out.resize(before);
      report_unreadable_object_row(stmt->row(), appended.error());
    }
  }
  out += ']';
  return json::Value(json::Text{std::move(out)});
}

// A root is an object without any `in` relation. One whose parent is in the Trash keeps that
// relation, so it is not listed here.
sqlite::Result<json::Array> list_root_objects(sqlite::Connection& conn) {
  static const std::string sql = fmt::format(
      "SELECT {} FROM objects o WHERE o.type != 'space' AND o.archived_at IS NULL AND "
      "o.trashed_at IS NULL AND NOT EXISTS (SELECT 1 FROM relations r WHERE r.from_id = o.id "
      "AND r.kind = 'in') ORDER BY o.updated_at DESC",
      VISIBLE_OBJECT_COLUMNS);
  return run(conn, sql, {});
}

// Only `trashed_at` is tested, so objects that are also archived appear too.
sqlite::Result<json::Array> list_trash(sqlite::Connection& conn) {
  static const std::string sql =
      fmt::format("SELECT {} FROM objects WHERE trashed_at IS NOT NULL ORDER BY trashed_at DESC",
                  OBJECT_COLUMNS);
  return run(conn, sql, {});
}

// A missing limit gives the default; one outside the range is moved to the nearer bound.
std::int64_t clamp_query_limit(std::optional<std::int64_t> limit) {
  if (!limit) return kQueryDefaultLimit;
  return std::clamp(*limit, kQueryMinLimit, kQueryMaxLimit);
}

sqlite::Result<json::Array> query_objects(sqlite::Connection& conn, const ObjectQuery& query) {
  std::string sql = fmt::format("SELECT {} FROM objects o", VISIBLE_OBJECT_COLUMNS);
  std::vector<std::string> conditions;
  std::vector<sqlite::Param> params;
  // Numbers the next parameter from those already added, so it must be called before the matching
  // emplace_back. With a parent and a tag but no type, the parent is ?1 and the tag ?2.
  auto placeholder = [&] { return fmt::format("?{}", params.size() + 1); };

  if (query.parent_id) {
    sql += " JOIN relations r ON r.from_id = o.id AND r.kind = 'in'";
    conditions.push_back("r.to_id = " + placeholder());
    params.emplace_back(std::string_view(*query.parent_id));
  }
  if (query.type) {
    conditions.push_back("o.type = " + placeholder());
    params.emplace_back(std::string_view(*query.type));
  }
  if (query.tag) {
    // json_each yields one row per array element, or a single row when `tags` is a scalar; without
    // the member there are no rows and the object does not match.
    conditions.push_back("EXISTS (SELECT 1 FROM json_each(o.props, '$.tags') je WHERE je.value = " +
                         placeholder() + ")");
    params.emplace_back(std::string_view(*query.tag));
  }
  if (!query.include_archived) conditions.emplace_back("o.archived_at IS NULL");
  // Added for every query, so the WHERE below is never left without a condition.
  conditions.emplace_back("o.trashed_at IS NULL");

  sql += " WHERE ";
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    if (i > 0) sql += " AND ";
    sql += conditions[i];
  }
  // The limit is part of the text, so each combination of filters and limit
  // is its own cached statement.
  sql += fmt::format(" ORDER BY o.updated_at DESC LIMIT {}", query.limit);
  return run(conn, sql, params);
}

}  // namespace corvane::objects
