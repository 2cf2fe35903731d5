#include "sync/sync_conflicts.h"

namespace corvane::sync {

json::Value Descriptor::to_json() const {
  json::Array names;
  names.reserve(fields.size());
  for (const auto& f : fields) names.emplace_back(f);
  json::Object out;
  out.push_back("originalId", original_id);
  out.push_back("copyId", copy_id);
  out.push_back("fields", std::move(names));
  return json::Value(std::move(out));
}

std::vector<std::string> parse_field_list(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return {};
  auto names = json::to_string_list(*value);
  if (!names) return {};
  return std::move(*names);
}

namespace {

sqlite::Result<Descriptor> descriptor_from_row(const sqlite::Row& row) {
  auto original = row.get_text(0);
  if (!original) return std::unexpected(original.error());
  auto copy = row.get_text(1);
  if (!copy) return std::unexpected(copy.error());
  auto fields = row.get_text(2);
  if (!fields) return std::unexpected(fields.error());
  return Descriptor{std::move(*original), std::move(*copy), parse_field_list(*fields)};
}

}  // namespace

sqlite::Result<std::vector<Descriptor>> live_descriptors(sqlite::Connection& conn) {
  return conn.query_map(
      "SELECT c.original_id,c.copy_id,c.fields FROM sync_conflicts c\n"
      "        JOIN objects o ON o.id=c.original_id JOIN objects p ON p.id=c.copy_id\n"
      "        WHERE o.trashed_at IS NULL AND o.archived_at IS NULL AND p.trashed_at IS NULL "
      "AND p.archived_at IS NULL",
      {}, descriptor_from_row);
}

}  // namespace corvane::sync
