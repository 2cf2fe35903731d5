/*
 * Converts registry rows between the database, the C++ record and JSON. The listing query and the
 * single-row query elsewhere both feed plugin_registry_row_from, so all three must agree on the
 * order of the eleven columns.
 */
#include "extensions/plugin_registry_rows.h"

namespace corvane::extensions {

namespace {

// Groups the versions of a plugin together with the newest install first. Equal install times fall
// back to the version compared as text, under which "9.0" comes before "10.0".
constexpr const char* kListRegistrySql =
    "SELECT plugin_id, version, source, install_path, manifest, verified, user_trusted, state,"
    " last_error, installed_at, updated_at FROM plugin_registry"
    " ORDER BY plugin_id ASC, installed_at DESC, version DESC";

}  // namespace

json::Value PluginRegistryRow::to_json() const {
  return json::Object{
      {"plugin_id", plugin_id},
      {"version", version},
      {"source", source},
      {"install_path", install_path},
      {"manifest", manifest},
      {"verified", verified},
      {"user_trusted", user_trusted},
      {"state", state},
      {"last_error", last_error ? json::Value(*last_error) : json::Value(nullptr)},
      {"installed_at", installed_at},
      {"updated_at", updated_at},
  };
}

sqlite::Result<PluginRegistryRow> plugin_registry_row_from(const sqlite::Row& row) {
  PluginRegistryRow out;
  auto text = [&](int i, std::string& into) -> sqlite::Result<void> {
    auto v = row.get_text(i);
    if (!v) return std::unexpected(v.error());
    into = std::move(*v);
    return {};
  };
  auto integer = [&](int i, std::int64_t& into) -> sqlite::Result<void> {
    auto v = row.get_int(i);
    if (!v) return std::unexpected(v.error());
    into = *v;
    return {};
  };
  std::int64_t verified = 0;
  std::int64_t user_trusted = 0;
  // A braced list evaluates its elements from left to right, so all eight reads run before the
  // loop starts, and the loop then reports the first failure in column order.
  for (auto r : {text(0, out.plugin_id), text(1, out.version), text(2, out.source),
                 text(3, out.install_path), text(4, out.manifest), integer(5, verified),
                 integer(6, user_trusted), text(7, out.state)}) {
    if (!r) return std::unexpected(r.error());
  }
  // Column 8 may be NULL, so it is read as an optional apart from the others.
  auto last_error = row.get_opt_text(8);
  if (!last_error) return std::unexpected(last_error.error());
  out.last_error = std::move(*last_error);
  for (auto r : {integer(9, out.installed_at), integer(10, out.updated_at)}) {
    if (!r) return std::unexpected(r.error());
  }
  // SQLite has no boolean type; any nonzero integer counts as true.
  out.verified = verified != 0;
  out.user_trusted = user_trusted != 0;
  return out;
}

sqlite::Result<std::vector<PluginRegistryRow>> list_plugin_registry_rows(sqlite::Connection& conn) {
  return conn.query_map(kListRegistrySql, {}, plugin_registry_row_from);
}

}  // namespace corvane::extensions
