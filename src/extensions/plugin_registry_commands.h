// The four plugin registry commands and their command-table entries. Each
// holds AppState for its whole run (a poisoned lock is taken over);
// remove_plugin_registry takes PluginStore second to purge the stored data of
// a plugin that has no version left. Errors are the texts of plugin_registry.h
// or a database error's text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "app/invoke.h"
#include "app/states.h"
#include "extensions/plugin_registry_rows.h"

namespace corvane::extensions {

app::CommandResult<std::vector<PluginRegistryRow>> list_plugin_registry(app::AppState& state);

// `verified` is required by the command but not used: rows are written with 0.
app::CommandResult<PluginRegistryRow> upsert_plugin_registry(app::AppState& state, const std::string& plugin_id,
                                                             const std::string& version, const std::string& source,
                                                             const std::string& install_path,
                                                             const std::string& manifest);

// Answers the number of rows deleted. Store clean-up problems only write
// "plugin store cleanup for {id} skipped: {e}" or "... failed: {e}" to stderr.
app::CommandResult<std::int64_t> remove_plugin_registry(app::AppHandle& app, app::AppState& state,
                                                        app::PluginStore& store, const std::string& plugin_id,
                                                        const std::optional<std::string>& version);

app::CommandResult<PluginRegistryRow> set_plugin_registry_state(app::AppState& state, const std::string& plugin_id,
                                                                const std::string& version,
                                                                const std::string& plugin_state,
                                                                const std::optional<std::string>& last_error);

std::span<const app::CommandEntry> plugin_registry_commands();

}  // namespace corvane::extensions
