// The plugin key-value store: plugin-store.db (or an in-memory stand-in), its
// limits and exact usage accounting, the generation that every plugin write
// presents, and the workspace epoch that ties the store to one state of
// corvane.db.
//
// Two databases take part. "main" is the workspace connection (AppState's);
// "store" is the plugin store connection (PluginStore's). Neither is
// thread-safe: callers hold the owning state's lock for the whole call, and a
// caller that needs both takes AppState first and PluginStore second.
//
// Errors: operations that can only fail in SQLite return sqlite::Result; the
// value operations, which also refuse writes by rule, return StoreResult. Both
// error types display with to_string(), which is the text a command answers.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/sqlite.h"

namespace corvane::extensions {

// ---------------------------------------------------------------- limits and texts

inline constexpr std::int64_t kMaxStoreKeyBytes = 512;
inline constexpr std::int64_t kMaxStoreValueBytes = 4'194'304;            // 4 MiB
inline constexpr std::int64_t kMaxPluginStoreBytes = 268'435'456;         // 256 MiB per plugin
inline constexpr std::int64_t kMaxTotalPluginStoreBytes = 1'073'741'824;  // 1 GiB for all plugins

inline constexpr const char* kPluginStoreFileName = "plugin-store.db";

inline constexpr const char* kStoreResetText =
    "the plugin store was reset (a backup was restored); reload Corvane";
inline constexpr const char* kPluginFullText = "the plugin store is full for this plugin (256 MB)";
inline constexpr const char* kStoreFullText = "the plugin store is full (1 GB for all plugins)";
inline constexpr const char* kEmptyPrefixText = "deletePrefix needs a non-empty prefix";
// Answered to plugin writes while the store runs in memory (plugin-store.db
// could not be used), so that no write is reported as saved and then lost.
inline constexpr const char* kStoreNotPersistentText =
    "the plugin store is not persistent right now (plugin-store.db could not be used), so "
    "nothing was saved; restart Corvane";

// "store key must be 1-512 bytes without NUL"
std::string store_key_limit_text();
// "store value for \"{key}\" is over 4 MB"
std::string store_value_limit_text(std::string_view key);
// "plugin {plugin_id} is not registered"
std::string plugin_not_registered_text(std::string_view plugin_id);

// ---------------------------------------------------------------- errors

struct StoreError {
  enum class Kind {
    Database,        // a failure of SQLite; `message` is its display text
    StaleGeneration, // kStoreResetText
    KeyLimit,        // store_key_limit_text()
    ValueLimit,      // store_value_limit_text(key)
    PluginFull,      // kPluginFullText
    StoreFull,       // kStoreFullText
    EmptyPrefix,     // kEmptyPrefixText
    NotPersistent,   // kStoreNotPersistentText
  };
  Kind kind = Kind::Database;
  std::string message;

  const std::string& to_string() const { return message; }

  static StoreError database(const sqlite::Error& e) { return {Kind::Database, e.to_string()}; }
};

template <class T>
using StoreResult = std::expected<T, StoreError>;

// ---------------------------------------------------------------- connections

// Opens (creating when missing) the store file at `path`: flags 0x8046, a
// 5-second busy time-out, foreign keys left off, and the three tables
// `plugin_store`, `plugin_store_usage`, `plugin_store_meta` created when
// missing. On failure the half-open connection is closed and the error
// returned. The caller owns the connection.
sqlite::Result<std::unique_ptr<sqlite::Connection>> open_plugin_store(
    const std::filesystem::path& path);

// The same schema on ":memory:": empty, with no generation and no epoch.
sqlite::Result<std::unique_ptr<sqlite::Connection>> open_memory_plugin_store();

// Whether `store` is an in-memory store (its main database has no file).
bool is_memory_plugin_store(sqlite::Connection& store);

// The fallback: writes "plugin store unusable ({reason}); using an empty
// in-memory store" to stderr, opens an in-memory store and puts it into `slot`,
// closing the connection that was there. plugin-store.db on disk is not
// touched. If even the in-memory store cannot be opened the process ends
// (stderr "in-memory plugin store: {e}", exit status 101).
// REQUIRES: the caller holds PluginStore's lock when `slot` is its connection.
void use_memory_plugin_store(std::unique_ptr<sqlite::Connection>& slot, std::string_view reason);

// ---------------------------------------------------------------- registration

// Whether any row of `plugin_registry` (any version, source or state) has
// exactly this plugin id. `main` is the workspace connection.
sqlite::Result<bool> check_plugin_registered(sqlite::Connection& main, std::string_view plugin_id);

// ---------------------------------------------------------------- meta and generation

// The `plugin_store_meta` value under `key`, or none.
sqlite::Result<std::optional<std::string>> read_store_meta(sqlite::Connection& store,
                                                           std::string_view key);
// Inserts or replaces the `plugin_store_meta` value under `key`.
sqlite::Result<void> write_store_meta(sqlite::Connection& store, std::string_view key,
                                      std::string_view value);

// The current generation; when the store has none, a new version-4 UUID text is
// stored (outside any transaction) and returned.
sqlite::Result<std::string> get_store_generation(sqlite::Connection& store);

// Success when `given` equals the current generation byte for byte (creating
// one when missing), else StaleGeneration.
StoreResult<void> check_store_generation(sqlite::Connection& store, std::string_view given);

// ---------------------------------------------------------------- values

// One element per requested key, in order: the stored value or none. Keys are
// not checked against the limits.
StoreResult<std::vector<std::optional<std::string>>> get_store_values(
    sqlite::Connection& store, std::string_view plugin_id, const std::vector<std::string>& keys);

// The plugin's keys that begin with `prefix` (literally, byte for byte; empty
// matches all), ascending by their bytes.
StoreResult<std::vector<std::string>> list_store_keys(sqlite::Connection& store,
                                                      std::string_view plugin_id,
                                                      std::string_view prefix);

struct StoreEntry {
  std::string key;
  std::string value;
};

// The three writes. Each refuses with NotPersistent on an in-memory store,
// then checks the generation, then the entries' limits; it changes rows and
// the plugin's usage in one transaction and on any failure leaves both as they
// were. A later duplicate key in `entries` wins and is counted once.
StoreResult<void> set_store_values(sqlite::Connection& store, std::string_view plugin_id,
                                   std::string_view generation,
                                   const std::vector<StoreEntry>& entries);
StoreResult<void> delete_store_keys(sqlite::Connection& store, std::string_view plugin_id,
                                    std::string_view generation,
                                    const std::vector<std::string>& keys);
// Refuses an empty prefix with EmptyPrefix before anything else; answers how
// many entries went.
StoreResult<std::int64_t> delete_store_prefix(sqlite::Connection& store,
                                              std::string_view plugin_id,
                                              std::string_view generation,
                                              std::string_view prefix);

// The plugin's usage row (0 without one), and the sum over all plugins.
sqlite::Result<std::int64_t> store_usage_bytes(sqlite::Connection& store,
                                               std::string_view plugin_id);
sqlite::Result<std::int64_t> total_store_usage(sqlite::Connection& store);

// ---------------------------------------------------------------- epoch and generation

// The workspace epoch from `sync_state` of `main`; when missing, a new
// version-4 UUID text is stored there and returned. A stored value is returned
// as it is.
sqlite::Result<std::string> ensure_workspace_epoch(sqlite::Connection& main);

// When the store's "epoch" equals `workspace_epoch`, nothing (false); otherwise
// reset_plugin_store with that epoch (true once the reset succeeded).
sqlite::Result<bool> check_plugin_store_epoch(sqlite::Connection& store,
                                              std::string_view workspace_epoch);

// Empties `plugin_store` and `plugin_store_usage`, stores a new generation and,
// when `epoch` is given, stores it as "epoch" — all in one BEGIN IMMEDIATE
// transaction, rolled back on any failure.
sqlite::Result<void> reset_plugin_store(sqlite::Connection& store,
                                        std::optional<std::string_view> epoch);

// A new version-4 UUID becomes `workspace_epoch` in `main` and then "epoch" in
// `store`, each as its own statement. When the first write fails the store is
// not touched; when the second fails the first stays (the next start-up check
// then resets the store).
sqlite::Result<void> rotate_workspace_epoch(sqlite::Connection& main, sqlite::Connection& store);

// The two halves of a rotation, for a caller that writes the workspace half
// inside a transaction of its own and the store half after its commit (the
// same order, so an interruption still leaves the epochs different):
// a new version-4 UUID stored as `workspace_epoch` in `main`, answered; then
// that epoch stored as the store's "epoch".
sqlite::Result<std::string> write_new_workspace_epoch(sqlite::Connection& main);
sqlite::Result<void> write_store_epoch(sqlite::Connection& store, std::string_view epoch);

// Deletes the plugin's entries and its usage row in one transaction. The
// generation is neither checked nor changed.
sqlite::Result<void> purge_plugin_store(sqlite::Connection& store, std::string_view plugin_id);

// Purges, one after another, every plugin id that has entries or a usage row
// and is not in `registered` (exact comparison). The first failure ends the
// sweep; ids purged before it stay purged.
sqlite::Result<void> purge_unregistered_plugin_stores(sqlite::Connection& store,
                                                      const std::vector<std::string>& registered);

// ---------------------------------------------------------------- start-up

// Opens `path` with open_plugin_store; when that fails writes "plugin store
// unavailable, using memory: {e}" to stderr and opens the in-memory store
// instead (ending the process as use_memory_plugin_store does if that fails).
std::unique_ptr<sqlite::Connection> open_plugin_store_or_memory(const std::filesystem::path& path);

// The start-up checks, run by the setup step before the states are registered
// (so it takes no locks): ensure_workspace_epoch and check_plugin_store_epoch,
// falling back to the in-memory store ("epoch check failed: {e}") on failure;
// then the sweep of unregistered plugins' data, with the stderr lines "plugin
// store sweep skipped: {e}" (registry unreadable) or "plugin store sweep
// failed: {e}"; then, with the same rows, the sweep of version folders below
// `app_data_dir` that no row names (sweep_unregistered_plugin_files), or
// "plugin files sweep skipped: {e}" when the rows could not be read. Never
// fails; `slot` always holds a usable connection after.
void run_plugin_store_startup_checks(sqlite::Connection& main,
                                     std::unique_ptr<sqlite::Connection>& slot,
                                     const std::filesystem::path& app_data_dir);

}  // namespace corvane::extensions
