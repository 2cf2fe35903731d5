/*
 * Keeps one row per (plugin_id, version) and guards how a row gets in, becomes active and goes
 * away. Registering validates its input and then runs a single upsert; activating needs a verified
 * or trusted row and disables the plugin's other active versions in the same transaction. Deleting
 * collects the folders first, removes the rows, and only then touches files. The writing functions
 * that answer a row read it back through get_plugin_registry_row, so callers see what the database
 * stored.
 */
#include "extensions/plugin_registry.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "common/clock.h"
#include "common/json.h"
#include "common/text.h"
#include "extensions/plugin_files.h"

namespace corvane::extensions {

namespace {

// The column order is a contract with plugin_registry_row_from, which reads by index; a column
// added or moved here must move there and in the listing query too.
constexpr const char* kSelectRowSql =
    "SELECT plugin_id, version, source, install_path, manifest, verified, user_trusted, state,"
    " last_error, installed_at, updated_at FROM plugin_registry WHERE plugin_id = ?1 AND version = ?2";

// A repeated (id, version) keeps its state unless it was active: the files
// behind it changed, so it waits for trust again.
constexpr const char* kUpsertSql =
    "INSERT INTO plugin_registry (plugin_id, version, source, install_path, manifest, verified, state,"
    " last_error, installed_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'disabled', NULL, ?7, ?7)"
    " ON CONFLICT(plugin_id, version) DO UPDATE SET source = excluded.source,"
    " install_path = excluded.install_path, manifest = excluded.manifest, verified = excluded.verified,"
    " user_trusted = 0, updated_at = excluded.updated_at,"
    " state = CASE WHEN plugin_registry.state = 'active' THEN 'disabled' ELSE plugin_registry.state END";

// "local-file" is the one source whose folder is never removed: the delete below filters it out by
// this exact text.
constexpr std::array<std::string_view, 3> kSources = {"builtin", "package", "local-file"};
constexpr std::array<std::string_view, 4> kStates = {"installed", "disabled", "active", "failed"};

sqlite::Error invalid(std::string message) { return sqlite::Error::invalid_parameter(std::move(message)); }

sqlite::Result<std::vector<std::string>> read_texts(sqlite::Connection& conn, std::string_view sql,
                                                    sqlite::Params params) {
  return conn.query_map(sql, params, [](const sqlite::Row& row) { return row.get_text(0); });
}

// The members are copied because collapsing duplicates changes the object. For example
// {"id":"a","id":"b","version":"1"} matches ("b", "1") but not ("a", "1"), and a numeric version
// such as 1 never matches because it is not a string.
bool manifest_matches(const json::Value& manifest, std::string_view plugin_id, std::string_view version) {
  if (!manifest.is_object()) {
    return false;
  }
  // A repeated member reads as its last value, as a map would keep it.
  json::Object members = manifest.as_object();
  members.collapse_duplicates();
  const json::Value* id = members.find("id");
  const json::Value* ver = members.find("version");
  return id != nullptr && id->is_string() && id->as_string() == plugin_id && ver != nullptr &&
         ver->is_string() && ver->as_string() == version;
}

}  // namespace

sqlite::Result<PluginRegistryRow> get_plugin_registry_row(sqlite::Connection& conn, std::string_view plugin_id,
                                                          std::string_view version) {
  return conn.query_row(kSelectRowSql, {plugin_id, version}, plugin_registry_row_from);
}

sqlite::Result<PluginRegistryRow> upsert_plugin_registry_row(sqlite::Connection& conn, std::string_view plugin_id,
                                                             std::string_view version, std::string_view source,
                                                             std::string_view install_path,
                                                             std::string_view manifest, bool verified) {
  // Trimming serves only the blank test; the values are compared and stored untrimmed, so " a "
  // does not match a manifest whose id is "a".
  if (common::trim(plugin_id).empty() || common::trim(version).empty()) {
    return std::unexpected(invalid("plugin id and version are required"));
  }
  if (std::ranges::find(kSources, source) == kSources.end()) {
    return std::unexpected(invalid("invalid plugin source"));
  }
  auto parsed = json::parse(manifest);
  if (!parsed) {
    return std::unexpected(invalid("plugin manifest must be valid JSON"));
  }
  if (!manifest_matches(*parsed, plugin_id, version)) {
    return std::unexpected(invalid("plugin manifest id and version must match registry key"));
  }
  if (common::trim(install_path).empty()) {
    return std::unexpected(invalid("plugin install path is required"));
  }
  // One clock reading fills both timestamps of a new row through ?7. On a conflict only updated_at
  // takes it, since the update list leaves installed_at out.
  const std::int64_t now = common::now_ms();
  auto written = conn.execute(kUpsertSql, {plugin_id, version, source, install_path, manifest,
                                           std::int64_t{verified ? 1 : 0}, now});
  if (!written) {
    return std::unexpected(written.error());
  }
  return get_plugin_registry_row(conn, plugin_id, version);
}

sqlite::Result<std::int64_t> delete_plugin_registry_rows(sqlite::Connection& conn, std::string_view plugin_id,
                                                         const std::optional<std::string>& version,
                                                         const std::optional<std::filesystem::path>& plugins_dir) {
  // The queries below select only the path and the version, so the plugin id comes from the
  // argument. When both columns fail to read, the path's error is the one reported.
  const auto read_folder = [&](const sqlite::Row& row) -> sqlite::Result<VersionFolder> {
    auto path = row.get_text(0);
    auto ver = row.get_text(1);
    if (!path || !ver) {
      return std::unexpected(!path ? path.error() : ver.error());
    }
    return VersionFolder{std::move(*path), std::string(plugin_id), std::move(*ver)};
  };
  // The folders have to be read before the DELETE, because afterwards nothing records where the
  // files were. Rows with source 'local-file' are left out here but are still deleted below.
  auto folders = version ? conn.query_map("SELECT install_path, version FROM plugin_registry WHERE plugin_id = ?1"
                                          " AND version = ?2 AND source <> 'local-file'",
                                          {plugin_id, *version}, read_folder)
                         : conn.query_map("SELECT install_path, version FROM plugin_registry WHERE plugin_id = ?1"
                                          " AND source <> 'local-file'",
                                          {plugin_id}, read_folder);
  if (!folders) {
    return std::unexpected(folders.error());
  }
  auto deleted = version ? conn.execute("DELETE FROM plugin_registry WHERE plugin_id = ?1 AND version = ?2",
                                        {plugin_id, *version})
                         : conn.execute("DELETE FROM plugin_registry WHERE plugin_id = ?1", {plugin_id});
  if (!deleted) {
    return std::unexpected(deleted.error());
  }
  // This also holds for an empty list, for example when the plugin had only local-file rows or
  // none at all, and it saves reading the remaining paths when there is no folder to remove.
  if (std::ranges::all_of(*folders, [](const VersionFolder& f) { return common::trim(f.install_path).empty(); })) {
    return *deleted;
  }
  // The rows are gone; a folder still named by another row (or that cannot be
  // read back) is kept, so a failure here never deletes another version.
  auto remaining = read_texts(conn, "SELECT install_path FROM plugin_registry", {});
  for (const VersionFolder& folder : *folders) {
    if (common::trim(folder.install_path).empty()) {
      continue;
    }
    // Without the remaining paths there is no telling whether another row still uses the folder,
    // so it is logged and left on disk. The rows are already deleted, so this is not reported as
    // an error.
    if (!remaining) {
      std::fprintf(stderr, "remove_plugin_registry: failed to remove plugin files at %s: %s\n",
                   folder.install_path.c_str(), remaining.error().to_string().c_str());
      continue;
    }
    remove_plugin_version_folder(folder, plugins_dir, *remaining);
  }
  // Counts rows, not folders: two package rows and one local-file row answer 3, although at most
  // two folders were removed.
  return *deleted;
}

sqlite::Result<PluginRegistryRow> update_plugin_registry_state(sqlite::Connection& conn, std::string_view plugin_id,
                                                               std::string_view version, std::string_view state,
                                                               const std::optional<std::string>& last_error) {
  if (std::ranges::find(kStates, state) == kStates.end()) {
    return std::unexpected(invalid("invalid plugin registry state: " + std::string(state)));
  }
  // Immediate mode takes the write lock at the start, so no other connection can change the trust
  // flags between the check and the updates. Every return before the commit leaves the changes
  // uncommitted.
  auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Mode::Immediate);
  if (!tx) {
    return std::unexpected(tx.error());
  }
  std::int64_t now = 0;
  if (state == "active") {
    // The OR gives 1 when either flag is set and 0 when neither is. A missing row already fails
    // here, before any other version is disabled.
    auto trusted = conn.query_row(
        "SELECT verified OR user_trusted FROM plugin_registry WHERE plugin_id = ?1 AND version = ?2",
        {plugin_id, version}, [](const sqlite::Row& row) { return row.get_int(0); });
    if (!trusted) {
      return std::unexpected(trusted.error());
    }
    if (*trusted == 0) {
      return std::unexpected(invalid("a plugin artifact must be signature-verified or user-trusted to be active"));
    }
    now = common::now_ms();
    // With 1.0 active and 2.0 being activated, this disables 1.0 and the next update activates
    // 2.0. If 2.0 was already active it is disabled for a moment too, which nobody sees before the
    // commit. The last_error of the other versions is left alone.
    auto disabled = conn.execute(
        "UPDATE plugin_registry SET state = 'disabled', updated_at = ?2 WHERE plugin_id = ?1 AND state = 'active'",
        {plugin_id, now});
    if (!disabled) {
      return std::unexpected(disabled.error());
    }
  } else {
    now = common::now_ms();
  }
  auto changed = conn.execute(
      "UPDATE plugin_registry SET state = ?3, last_error = ?4, updated_at = ?5 WHERE plugin_id = ?1 AND version = ?2",
      {plugin_id, version, state, last_error, now});
  if (!changed) {
    return std::unexpected(changed.error());
  }
  // For states other than "active" this is the only check that the row exists, since an UPDATE
  // that matches nothing is not an error in SQL.
  if (*changed == 0) {
    return std::unexpected(sqlite::Error::no_rows());
  }
  // Read before the commit, so a failed read still leaves the change uncommitted instead of
  // reporting an error for a change that was kept.
  auto row = get_plugin_registry_row(conn, plugin_id, version);
  if (!row) {
    return row;
  }
  if (auto committed = tx->commit(); !committed) {
    return std::unexpected(committed.error());
  }
  return row;
}

sqlite::Result<PluginRegistryRow> set_plugin_user_trusted(sqlite::Connection& conn, std::string_view plugin_id,
                                                          std::string_view version) {
  // Trusting does not activate: the row becomes eligible, and a separate call to
  // update_plugin_registry_state has to make it active. Registering the same version again clears
  // the flag.
  auto changed = conn.execute(
      "UPDATE plugin_registry SET user_trusted = 1, updated_at = ?3 WHERE plugin_id = ?1 AND version = ?2",
      {plugin_id, version, common::now_ms()});
  if (!changed) {
    return std::unexpected(changed.error());
  }
  if (*changed == 0) {
    return std::unexpected(sqlite::Error::no_rows());
  }
  return get_plugin_registry_row(conn, plugin_id, version);
}

}  // namespace corvane::extensions
