/*
 * Exposes the plugin registry as four commands: the invoke functions decode a request, and the
 * public functions lock the workspace database, call the registry code and turn database errors
 * into text. Removal is the one with a second step, which clears the plugin's stored data once no
 * version of it is registered. It locks the workspace database first and the store second; code
 * that needs both must keep this order, or two threads could each wait for the other.
 */
#include "extensions/plugin_registry_commands.h"

#include <cstdio>

#include "extensions/plugin_registry.h"
#include "extensions/plugin_store.h"
#include "files/path_gate.h"

namespace corvane::extensions {

namespace {

void invoke_list_plugin_registry(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  if (!d.state("state", state)) return d.reject();
  app::answer(req, list_plugin_registry(*state));
}

void invoke_upsert_plugin_registry(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  std::string plugin_id;
  std::string version;
  std::string source;
  std::string install_path;
  std::string manifest;
  bool verified = false;
  // The || chain stops at the first value that cannot be decoded, and the request is rejected
  // before the database is locked. `verified` has to decode as well, although it is not passed on.
  if (!d.state("state", state) || !d.arg("pluginId", plugin_id) || !d.arg("version", version) ||
      !d.arg("source", source) || !d.arg("installPath", install_path) || !d.arg("manifest", manifest) ||
      !d.arg("verified", verified)) {
    return d.reject();
  }
  app::answer(req, upsert_plugin_registry(*state, plugin_id, version, source, install_path, manifest));
}

void invoke_remove_plugin_registry(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  app::PluginStore* store = nullptr;
  std::string plugin_id;
  // An absent version is meaningful: it selects every version of the plugin, not a default one.
  std::optional<std::string> version;
  if (!d.state("state", state) || !d.state("store", store) || !d.arg("pluginId", plugin_id) ||
      !d.arg("version", version)) {
    return d.reject();
  }
  app::answer(req, remove_plugin_registry(app, *state, *store, plugin_id, version));
}

void invoke_set_plugin_registry_state(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  std::string plugin_id;
  std::string version;
  std::string plugin_state;
  std::optional<std::string> last_error;
  if (!d.state("state", state) || !d.arg("pluginId", plugin_id) || !d.arg("version", version) ||
      !d.arg("pluginState", plugin_state) || !d.arg("lastError", last_error)) {
    return d.reject();
  }
  app::answer(req, set_plugin_registry_state(*state, plugin_id, version, plugin_state, last_error));
}

}  // namespace

app::CommandResult<std::vector<PluginRegistryRow>> list_plugin_registry(app::AppState& state) {
  // The guard lives until the function returns, so the query and the reading of its rows both
  // happen under the lock. The first * reaches the guarded value and the second the connection.
  auto db = state.db.lock();
  return app::as_text(list_plugin_registry_rows(**db));
}

app::CommandResult<PluginRegistryRow> upsert_plugin_registry(app::AppState& state, const std::string& plugin_id,
                                                             const std::string& version, const std::string& source,
                                                             const std::string& install_path,
                                                             const std::string& manifest) {
  auto db = state.db.lock();
  // The fixed false means that a row written through this command can become active only after the
  // user trusts it. It also clears the verified flag of a row that had it set.
  return app::as_text(upsert_plugin_registry_row(**db, plugin_id, version, source, install_path, manifest, false));
}

app::CommandResult<std::int64_t> remove_plugin_registry(app::AppHandle& app, app::AppState& state,
                                                        app::PluginStore& store, const std::string& plugin_id,
                                                        const std::optional<std::string>& version) {
  auto db = state.db.lock();
  // The plugins folder is handed down as the boundary for removing files; the paths stored in the
  // rows do not decide it.
  auto deleted = delete_plugin_registry_rows(**db, plugin_id, version, files::plugins_dir(app));
  if (!deleted) {
    return std::unexpected(deleted.error().to_string());
  }
  // Asked after the deletion and under the same lock, so the answer reflects what is left.
  // Removing 1.0 while 2.0 is registered keeps the stored data; removing 2.0 afterwards purges it.
  // An id with no rows at all answers 0 and still reaches the purge.
  auto registered = check_plugin_registered(**db, plugin_id);
  if (!registered) {
    std::fprintf(stderr, "plugin store cleanup for %s skipped: %s\n", plugin_id.c_str(),
                 registered.error().to_string().c_str());
  } else if (!*registered) {
    auto conn = store.db.lock();
    // The rows are already gone at this point, so a failed purge is only logged and the caller
    // still gets the number of deleted rows.
    if (auto purged = purge_plugin_store(**conn, plugin_id); !purged) {
      std::fprintf(stderr, "plugin store cleanup for %s failed: %s\n", plugin_id.c_str(),
                   purged.error().to_string().c_str());
    }
  }
  return *deleted;
}

app::CommandResult<PluginRegistryRow> set_plugin_registry_state(app::AppState& state, const std::string& plugin_id,
                                                                const std::string& version,
                                                                const std::string& plugin_state,
                                                                const std::optional<std::string>& last_error) {
  // The lock is held around the whole transaction, so other users of this shared connection cannot
  // slip statements into it.
  auto db = state.db.lock();
  return app::as_text(update_plugin_registry_state(**db, plugin_id, version, plugin_state, last_error));
}

std::span<const app::CommandEntry> plugin_registry_commands() {
  using K = app::CommandKind;
  // The table must be static because the returned span only points to it.
  static constexpr app::CommandEntry kEntries[] = {
      {"list_plugin_registry", K::Sync, &invoke_list_plugin_registry},
      {"remove_plugin_registry", K::Sync, &invoke_remove_plugin_registry},
      {"set_plugin_registry_state", K::Sync, &invoke_set_plugin_registry_state},
      {"upsert_plugin_registry", K::Sync, &invoke_upsert_plugin_registry},
  };
  return kEntries;
}

}  // namespace corvane::extensions
