/*
 * Collects the relations around a list of objects with one SELECT sized to that list.
 */
#include "objects/relation_reads.h"

namespace corvane::objects {

sqlite::Result<std::vector<Relation>> list_relations_bulk(sqlite::Connection& conn,
                                                          const std::vector<std::string>& ids) {
  if (ids.empty()) return std::vector<Relation>{};
  std::string placeholders;
  placeholders.reserve(ids.size() * 2);
  // Three ids give "?,?,?": 5 characters, within the 6 reserved.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) placeholders += ',';
    placeholders += '?';
  }
  // One WHERE with OR tests a row once, so a relation between two listed ids comes out once; a
  // query per end would return it twice.
  const std::string sql = "SELECT from_id, to_id, kind FROM relations WHERE from_id IN (" +
                          placeholders + ") OR to_id IN (" + placeholders + ")";
  // The text changes with the number of ids, so caching it would only push
  // the other statements out of the cache.
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<sqlite::Param> params;
  params.reserve(ids.size() * 2);
  // The first pass fills the from_id list, the second the to_id list: ids a, b bind as a, b, a, b.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& id : ids) params.emplace_back(std::string_view(id));
  }
  if (auto b = stmt->bind(params); !b) return std::unexpected(b.error());
  std::vector<Relation> out;
  for (;;) {
    auto has = stmt->step();
    if (!has) return std::unexpected(has.error());
    if (!*has) break;
    auto relation = relation_from_row(stmt->row());
    if (!relation) return std::unexpected(relation.error());
    out.push_back(std::move(*relation));
  }
  return out;
}

}  // namespace corvane::objects
