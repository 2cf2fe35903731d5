// Step 28: object content still stored as a document tree becomes markdown.
#include <string>
#include <vector>

#include "db/migrations.h"
#include "import_export/doc_to_markdown.h"

namespace corvane::db {

sqlite::Result<void> migrate_v28_content_to_markdown(sqlite::Connection& conn) {
  struct Row {
    std::string id, content;
  };
  // Read everything first: no cursor on objects stays open during the updates.
  auto rows = conn.query_map("SELECT id, content FROM objects", {},
                             [](const sqlite::Row& row) -> sqlite::Result<Row> {
                               auto id = row.get_text(0);
                               if (!id) return std::unexpected(id.error());
                               auto content = row.get_text(1);
                               if (!content) return std::unexpected(content.error());
                               return Row{std::move(*id), std::move(*content)};
                             });
  if (!rows) {
    return std::unexpected(rows.error());
  }
  for (const Row& row : *rows) {
    auto parsed = json::parse(row.content);
    if (!parsed) {
      continue;  // markdown already
    }
    auto markdown = import_export::document_to_markdown(*parsed);
    if (!markdown) {
      continue;  // JSON, but not a document: left as stored
    }
    auto updated =
        conn.execute("UPDATE objects SET content = ?2 WHERE id = ?1", {row.id, *markdown});
    if (!updated) {
      return std::unexpected(updated.error());
    }
  }
  return {};
}

}  // namespace corvane::db
