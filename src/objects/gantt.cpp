/*
 * Decides whether a relation kind is a schedule dependency and whether a new dependency would
 * close a loop, the latter with one recursive query over the stored relations.
 */
#include "objects/gantt.h"

#include <algorithm>

namespace corvane::objects {

bool is_dependency_kind(std::string_view kind) {
  return std::find(kDependencyKinds.begin(), kDependencyKinds.end(), kind) !=
         kDependencyKinds.end();
}

// The successor is bound first, as the start of the walk, and the predecessor second, as the id
// looked for; swapped, they would test the wrong direction. With "A blocks B" stored, predecessor
// B and successor A start at A, reach B and answer true.
sqlite::Result<bool> dependency_would_cycle(sqlite::Connection& conn,
                                            std::string_view predecessor_id,
                                            std::string_view successor_id) {
  // UNION (not UNION ALL) drops ids already reached, so the walk ends even on
  // a graph that already holds a cycle.
  return conn.query_row(
      "WITH RECURSIVE edges(source, target) AS (\n"
      "             SELECT from_id, to_id FROM relations\n"
      "              WHERE kind IN ('gantt_fs', 'gantt_ss', 'gantt_ff', 'blocks')\n"
      "             UNION\n"
      "             SELECT to_id, from_id FROM relations WHERE kind = 'depends_on'\n"
      "         ), reachable(id) AS (\n"
      "             SELECT ?1\n"
      "             UNION\n"
      "             SELECT edges.target FROM edges JOIN reachable ON edges.source = reachable.id\n"
      "         )\n"
      "         SELECT EXISTS(SELECT 1 FROM reachable WHERE id = ?2)",
      {successor_id, predecessor_id},
      [](const sqlite::Row& row) -> sqlite::Result<bool> {
        auto found = row.get_int(0);
        if (!found) return std::unexpected(found.error());
        return *found != 0;
      });
}

}  // namespace corvane::objects
