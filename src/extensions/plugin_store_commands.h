// The six plugin key-value store commands and their command-table entries.
//
// The five commands that take a plugin id first check, holding only AppState,
// that the id is registered; they release AppState before they lock
// PluginStore, so they never hold both. `plugin_store_generation` locks only
// PluginStore. Poisoned locks are taken over. Errors are the texts of
// plugin_store.h, "plugin {id} is not registered", or a database error's text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "app/invoke.h"
#include "app/states.h"
#include "extensions/plugin_store.h"

namespace corvane::extensions {

app::CommandResult<std::string> plugin_store_generation(app::PluginStore& store);

app::CommandResult<std::vector<std::optional<std::string>>> plugin_store_get_many(
    app::AppState& state, app::PluginStore& store, const std::string& plugin_id,
    const std::vector<std::string>& keys);

app::CommandResult<std::vector<std::string>> plugin_store_keys(app::AppState& state,
                                                               app::PluginStore& store,
                                                               const std::string& plugin_id,
                                                               const std::string& prefix);

app::CommandResult<void> plugin_store_set_many(app::AppState& state, app::PluginStore& store,
                                               const std::string& plugin_id,
                                               const std::string& generation,
                                               const std::vector<StoreEntry>& entries);

app::CommandResult<void> plugin_store_delete_many(app::AppState& state, app::PluginStore& store,
                                                  const std::string& plugin_id,
                                                  const std::string& generation,
                                                  const std::vector<std::string>& keys);

app::CommandResult<std::int64_t> plugin_store_delete_prefix(app::AppState& state,
                                                            app::PluginStore& store,
                                                            const std::string& plugin_id,
                                                            const std::string& generation,
                                                            const std::string& prefix);

// The command-table entries of the six commands (all synchronous).
std::span<const app::CommandEntry> plugin_store_commands();

}  // namespace corvane::extensions
