/*
 * Stores and answers rows of the data_sources table over a connection the caller supplies. Listing
 * and upserting share one row reader. An upsert checks the JSON, writes the row, then reads it
 * back, so its answer carries the created_at that the table holds.
 */
#include "files/data_sources.h"

#include "common/clock.h"
#include "common/text.h"
#include "common/uuid.h"

namespace corvane::files {

namespace {

// Columns are read by position, so both SELECT lists below must keep this order. The first column
// that cannot be read ends the row with its error.
sqlite::Result<DataSource> data_source_from_row(const sqlite::Row& row) {
  auto id = row.get_text(0);
  if (!id) return std::unexpected(id.error());
  auto name = row.get_text(1);
  if (!name) return std::unexpected(name.error());
  auto definition = row.get_text(2);
  if (!definition) return std::unexpected(definition.error());
  auto created_at = row.get_int(3);
  if (!created_at) return std::unexpected(created_at.error());
  auto updated_at = row.get_int(4);
  if (!updated_at) return std::unexpected(updated_at.error());
  return DataSource{std::move(*id), std::move(*name), std::move(*definition), *created_at, *updated_at};
}

}  // namespace

json::Value DataSource::to_json() const {
  json::Object out;
  out.reserve(5);
  out.push_back("id", id);
  out.push_back("name", name);
  out.push_back("definition", definition);
  out.push_back("created_at", created_at);
  out.push_back("updated_at", updated_at);
  return json::Value(std::move(out));
}

sqlite::Result<std::vector<DataSource>> list_data_sources(sqlite::Connection& conn) {
  return conn.query_map(
      "SELECT id, name, definition, created_at, updated_at\n"
      "         FROM data_sources ORDER BY name COLLATE NOCASE, updated_at DESC",
      {}, data_source_from_row);
}

std::expected<DataSource, std::string> upsert_data_source(sqlite::Connection& conn,
                                                          const std::optional<std::string>& id,
                                                          std::string_view name, std::string_view definition) {
  // Only the success of the parse matters; the received text is what gets bound below, so its
  // spacing and key order survive.
  if (auto parsed = json::parse(definition); !parsed) {
    return std::unexpected(parsed.error().to_string());
  }
  const std::int64_t now = common::now_ms();
  // Trimming serves only the blank test: " a " is stored with its spaces, as a different row from
  // "a".
  const std::string row_id = id && !common::trim(*id).empty() ? *id : common::new_uuid_v4_text();
  // ?4 fills both times on insert. The update leaves created_at out, so a row created at 100 and
  // written again at 250 holds 100 and 250.
  auto written = conn.execute(
      "INSERT INTO data_sources (id, name, definition, created_at, updated_at)\n"
      "         VALUES (?1, ?2, ?3, ?4, ?4)\n"
      "         ON CONFLICT(id) DO UPDATE SET\n"
      "           name = excluded.name,\n"
      "           definition = excluded.definition,\n"
      "           updated_at = excluded.updated_at",
      {row_id, common::trim(name), definition, now});
  if (!written) {
    return std::unexpected(written.error().to_string());
  }
  auto row = conn.query_row("SELECT id, name, definition, created_at, updated_at FROM data_sources WHERE id = ?1",
                            {row_id}, data_source_from_row);
  if (!row) {
    return std::unexpected(row.error().to_string());
  }
  return std::move(*row);
}

sqlite::Result<bool> delete_data_source(sqlite::Connection& conn, std::string_view id) {
  auto removed = conn.execute("DELETE FROM data_sources WHERE id = ?1", {id});
  if (!removed) {
    return std::unexpected(removed.error());
  }
  // An unknown id removes 0 rows and answers false, not an error.
  return *removed > 0;
}

}  // namespace corvane::files
