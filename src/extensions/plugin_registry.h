// Writing the plugin registry: registering a version, changing its state and
// unregistering versions with their files. The listing and the row record are
// in plugin_registry_rows.h.
//
// Every operation runs on the workspace connection; the caller holds
// AppState's lock for the whole call. Validation failures are the database
// layer's invalid-parameter error, so they display as "Invalid parameter
// name: " followed by the message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/sqlite.h"
#include "extensions/plugin_registry_rows.h"

namespace corvane::extensions {

// The row of (plugin_id, version), or "Query returned no rows".
sqlite::Result<PluginRegistryRow> get_plugin_registry_row(sqlite::Connection& conn, std::string_view plugin_id,
                                                          std::string_view version);

// Registers a version, checking in order: id and version not blank ("plugin
// id and version are required"), source one of "builtin", "package",
// "local-file" ("invalid plugin source"), manifest valid JSON ("plugin
// manifest must be valid JSON"), the manifest an object whose `id` and
// `version` strings equal the untrimmed arguments ("plugin manifest id and
// version must match registry key"), install path not blank ("plugin install
// path is required"). A new row starts "disabled", untrusted, with
// installed_at = updated_at = now. Registering an existing (id, version)
// replaces source, install path, manifest and verified, resets user_trusted,
// turns an "active" row "disabled" (the files changed, so trust must be given
// again before it runs) and keeps installed_at and last_error. Answers the
// stored row.
sqlite::Result<PluginRegistryRow> upsert_plugin_registry_row(sqlite::Connection& conn, std::string_view plugin_id,
                                                             std::string_view version, std::string_view source,
                                                             std::string_view install_path,
                                                             std::string_view manifest, bool verified);

// Deletes the row of (plugin_id, version), or every row of the plugin when no
// version is given, then the folders of the deleted "package" and "builtin"
// rows (each only when it is that row's plugins/{id}/versions/{version}
// folder) through remove_plugin_version_folder (plugin_files.h) with
// `plugins_dir` as the confinement and the remaining rows' install paths.
// Fails only when reading the rows or deleting them fails (then no folder is
// touched). Answers the number of rows deleted.
sqlite::Result<std::int64_t> delete_plugin_registry_rows(sqlite::Connection& conn, std::string_view plugin_id,
                                                         const std::optional<std::string>& version,
                                                         const std::optional<std::filesystem::path>& plugins_dir);

// Sets the state of (plugin_id, version) and its last error (null when none)
// in one BEGIN IMMEDIATE transaction. The state must be "installed",
// "disabled", "active" or "failed" ("invalid plugin registry state: {state}").
// "active" needs verified or user_trusted ("a plugin artifact must be
// signature-verified or user-trusted to be active") and first disables every
// active version of the plugin. No such row: "Query returned no rows". On any
// failure no row changes. Answers the changed row.
sqlite::Result<PluginRegistryRow> update_plugin_registry_state(sqlite::Connection& conn, std::string_view plugin_id,
                                                               std::string_view version, std::string_view state,
                                                               const std::optional<std::string>& last_error);

// Trusts one registered version: user_trusted = 1 and updated_at = now for
// (plugin_id, version); state and verified stay. No such row: "Query returned
// no rows". Answers the updated row.
sqlite::Result<PluginRegistryRow> set_plugin_user_trusted(sqlite::Connection& conn, std::string_view plugin_id,
                                                          std::string_view version);

}  // namespace corvane::extensions
