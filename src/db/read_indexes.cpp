#include "db/read_indexes.h"

#include <array>
#include <string>

#include <fmt/format.h>

#include "db/database.h"

namespace corvane::db {

sqlite::Result<void> ensure_read_indexes(sqlite::Connection& conn) {
  auto current = conn.query_row(
      "SELECT (SELECT max(version) FROM schema_version) = ?1 AND EXISTS (SELECT 1 FROM "
      "sqlite_master WHERE type = 'table' AND name = 'objects')",
      {std::int64_t{kSchemaVersion}}, [](const sqlite::Row& row) { return row.get_int(0); });
  if (!current) return std::unexpected(current.error());
  if (*current == 0) return {};

  // Each definition follows "CREATE INDEX IF NOT EXISTS" and the name of the
  // same place in kReadIndexNames.
  const std::array<std::string, kReadIndexNames.size()> definitions = {
      // Live objects newest first, with the title for the text search's first
      // pass. The two state columns, always NULL here, are there because the
      // planner counts an index as covering only when it holds every column
      // the query names, those of the WHERE terms its own WHERE implies too.
      fmt::format("ON objects(updated_at, title, archived_at, trashed_at) WHERE {}", kLiveRowTerms),
      // Listings and queries of live objects, and those with archived
      // objects included.
      "ON objects(updated_at) WHERE trashed_at IS NULL",
      "ON objects(trashed_at) WHERE trashed_at IS NOT NULL",
      // The ids of untrashed objects in id order, for the content index's
      // search for objects it has not indexed yet: its terms are tested on
      // the index alone (the state column is there for the reason above), a
      // row is read only for an object still to index, and those come in id
      // order, so their entries are appended to the entries' key order.
      "ON objects(id, trashed_at) WHERE trashed_at IS NULL",
      // Wiki-link targets: titles by their ASCII folding, and the few titles
      // that fold otherwise under Unicode rules.
      fmt::format("ON objects({}) WHERE {}", kTitleAsciiFold, kLiveRowTerms),
      fmt::format("ON objects(title, created_at, id, archived_at, trashed_at) WHERE {} AND {}", kLiveRowTerms,
                  kTitleHasNonAsciiTerm),
      fmt::format("ON objects(title, created_at, id, archived_at, trashed_at) WHERE {} AND {}", kLiveRowTerms,
                  kTitleFoldsUnlikeAsciiTerm),
      fmt::format("ON objects(created_at) WHERE {} AND {}", kLiveRowTerms, kHasPreviousTitlesTerm),
  };
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    const std::string sql = fmt::format("CREATE INDEX IF NOT EXISTS {} {}", kReadIndexNames[i], definitions[i]);
    if (auto r = conn.execute_batch(sql); !r) return r;
  }
  return {};
}

}  // namespace corvane::db
