// The workspace epoch shared by corvane.db and the plugin store, the reset that
// empties the store, the purge of one plugin's data, the sweep of unregistered
// plugins, and the start-up sequence that ties them together.
#include <cstdio>
#include <string>
#include <unordered_set>

#include "common/uuid.h"
#include "extensions/plugin_files.h"
#include "extensions/plugin_registry_rows.h"
#include "extensions/plugin_store.h"
#include "sync/journal.h"

namespace corvane::extensions {

namespace {

constexpr const char* kWorkspaceEpochKey = "workspace_epoch";
constexpr const char* kEpochMetaKey = "epoch";
constexpr const char* kGenerationMetaKey = "generation";

void print_line(const char* context, const std::string& error) {
  std::fprintf(stderr, "%s: %s\n", context, error.c_str());
}

}  // namespace

sqlite::Result<std::string> ensure_workspace_epoch(sqlite::Connection& main) {
  auto stored = sync::get_sync_state(main, kWorkspaceEpochKey);
  if (!stored) return std::unexpected(stored.error());
  if (*stored) return std::move(**stored);
  std::string fresh = common::new_uuid_v4_text();
  if (auto w = sync::set_sync_state(main, kWorkspaceEpochKey, fresh); !w) {
    return std::unexpected(w.error());
  }
  return fresh;
}

sqlite::Result<bool> check_plugin_store_epoch(sqlite::Connection& store,
                                              std::string_view workspace_epoch) {
  auto epoch = read_store_meta(store, kEpochMetaKey);
  if (!epoch) return std::unexpected(epoch.error());
  if (*epoch && **epoch == workspace_epoch) return false;
  if (auto r = reset_plugin_store(store, workspace_epoch); !r) return std::unexpected(r.error());
  return true;
}

sqlite::Result<void> reset_plugin_store(sqlite::Connection& store,
                                        std::optional<std::string_view> epoch) {
  // IMMEDIATE: the reset must not interleave with another writer of the file
  // between emptying the tables and replacing the generation.
  auto tx = sqlite::Transaction::begin(store, sqlite::Transaction::Mode::Immediate);
  if (!tx) return std::unexpected(tx.error());
  if (auto d = store.execute_batch("DELETE FROM plugin_store; DELETE FROM plugin_store_usage;");
      !d) {
    return std::unexpected(d.error());
  }
  if (auto g = write_store_meta(store, kGenerationMetaKey, common::new_uuid_v4_text()); !g) {
    return std::unexpected(g.error());
  }
  if (epoch) {
    if (auto e = write_store_meta(store, kEpochMetaKey, *epoch); !e) {
      return std::unexpected(e.error());
    }
  }
  if (auto c = tx->commit(); !c) return std::unexpected(c.error());
  return {};
}

sqlite::Result<std::string> write_new_workspace_epoch(sqlite::Connection& main) {
  std::string fresh = common::new_uuid_v4_text();
  if (auto w = sync::set_sync_state(main, kWorkspaceEpochKey, fresh); !w) {
    return std::unexpected(w.error());
  }
  return fresh;
}

sqlite::Result<void> write_store_epoch(sqlite::Connection& store, std::string_view epoch) {
  return write_store_meta(store, kEpochMetaKey, epoch);
}

sqlite::Result<void> rotate_workspace_epoch(sqlite::Connection& main, sqlite::Connection& store) {
  // Two databases cannot share one transaction. Writing the workspace first
  // means any interruption leaves the epochs different, which the next
  // start-up check settles with a reset rather than keeping stale data.
  auto fresh = write_new_workspace_epoch(main);
  if (!fresh) {
    return std::unexpected(fresh.error());
  }
  return write_store_epoch(store, *fresh);
}

sqlite::Result<void> purge_plugin_store(sqlite::Connection& store, std::string_view plugin_id) {
  auto tx = sqlite::Transaction::begin(store, sqlite::Transaction::Mode::Deferred);
  if (!tx) return std::unexpected(tx.error());
  if (auto d = store.execute("DELETE FROM plugin_store WHERE plugin_id = ?1", {plugin_id}); !d) {
    return std::unexpected(d.error());
  }
  if (auto d = store.execute("DELETE FROM plugin_store_usage WHERE plugin_id = ?1", {plugin_id});
      !d) {
    return std::unexpected(d.error());
  }
  return tx->commit();
}

sqlite::Result<void> purge_unregistered_plugin_stores(sqlite::Connection& store,
                                                      const std::vector<std::string>& registered) {
  // Ids that only have a usage row (of 0 bytes) are included by the UNION.
  auto ids = store.query_map(
      "SELECT plugin_id FROM plugin_store_usage UNION SELECT DISTINCT plugin_id FROM plugin_store",
      {}, [](const sqlite::Row& row) { return row.get_text(0); });
  if (!ids) return std::unexpected(ids.error());
  const std::unordered_set<std::string> keep(registered.begin(), registered.end());
  for (const std::string& id : *ids) {
    if (keep.contains(id)) continue;
    if (auto p = purge_plugin_store(store, id); !p) return p;
  }
  return {};
}

// ---------------------------------------------------------------- start-up

void run_plugin_store_startup_checks(sqlite::Connection& main,
                                     std::unique_ptr<sqlite::Connection>& slot,
                                     const std::filesystem::path& app_data_dir) {
  auto epoch = ensure_workspace_epoch(main);
  sqlite::Result<bool> checked =
      epoch ? check_plugin_store_epoch(*slot, *epoch) : std::unexpected(epoch.error());
  if (!checked) {
    // The file stays as it is on disk; the next start tries it again.
    use_memory_plugin_store(slot, "epoch check failed: " + checked.error().to_string());
  }

  auto rows = list_plugin_registry_rows(main);
  if (!rows) {
    print_line("plugin store sweep skipped", rows.error().to_string());
    print_line("plugin files sweep skipped", rows.error().to_string());
    return;
  }
  std::vector<std::string> registered;
  registered.reserve(rows->size());
  for (const PluginRegistryRow& row : *rows) registered.push_back(row.plugin_id);
  if (auto swept = purge_unregistered_plugin_stores(*slot, registered); !swept) {
    print_line("plugin store sweep failed", swept.error().to_string());
  }
  std::vector<std::string> install_paths;
  install_paths.reserve(rows->size());
  for (const PluginRegistryRow& row : *rows) install_paths.push_back(row.install_path);
  sweep_unregistered_plugin_files(app_data_dir, install_paths);
}

}  // namespace corvane::extensions
