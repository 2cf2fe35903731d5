// The store file, its connection and the value operations with their limits and
// usage accounting. The epoch, the reset, the purge and the start-up checks
// are in plugin_store_epoch.cpp.
#include "extensions/plugin_store.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

#include "common/uuid.h"

namespace corvane::extensions {

namespace {

// Each statement is IF NOT EXISTS, so the batch can run on every open and leaves existing rows
// alone. plugin_store has no rowid: its rows lie in primary key order, and one plugin's keys that
// share a prefix sit next to each other for the prefix scans. The usage table keeps a running byte
// total per plugin.
constexpr const char* kStoreSchemaSql =
    "CREATE TABLE IF NOT EXISTS plugin_store (\n"
    "  plugin_id TEXT NOT NULL,\n"
    "  key TEXT NOT NULL,\n"
    "  value TEXT NOT NULL,\n"
    "  PRIMARY KEY (plugin_id, key)\n"
    ") WITHOUT ROWID;\n"
    "CREATE TABLE IF NOT EXISTS plugin_store_usage (\n"
    "  plugin_id TEXT PRIMARY KEY,\n"
    "  bytes INTEGER NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS plugin_store_meta (\n"
    "  key TEXT PRIMARY KEY,\n"
    "  value TEXT NOT NULL\n"
    ");";

constexpr const char* kGenerationKey = "generation";

// The prefix condition: the prefix always travels bound as ?2, and "key >= ?2"
// lets the scan start at the prefix in the primary key.
#define CORVANE_PREFIX_CONDITION \
  "plugin_id = ?1 AND key >= ?2 AND substr(key, 1, length(?2)) = ?2"

// The casts make length count bytes instead of characters, to agree with the size() sums in
// set_store_values: "é" in UTF-8 counts 2, not 1. With no matching row SUM gives NULL, which
// COALESCE turns into 0.
constexpr const char* kPrefixBytesSql =
    "SELECT COALESCE(SUM(length(CAST(key AS BLOB)) + length(CAST(value AS BLOB))), 0) "
    "FROM plugin_store WHERE " CORVANE_PREFIX_CONDITION;
// Shares its condition with kPrefixBytesSql, so the rows deleted are just those whose bytes were
// summed. With the prefix "ab" the scan starts at "ab"; "abc" passes the substr test and "ac"
// fails it.
constexpr const char* kPrefixDeleteSql = "DELETE FROM plugin_store WHERE " CORVANE_PREFIX_CONDITION;
constexpr const char* kPrefixKeysSql =
    "SELECT key FROM plugin_store WHERE " CORVANE_PREFIX_CONDITION " ORDER BY key";

#undef CORVANE_PREFIX_CONDITION

StoreError err(StoreError::Kind kind, std::string message) { return {kind, std::move(message)}; }

template <class T>
std::unexpected<StoreError> db_error(const sqlite::Result<T>& r) {
  return std::unexpected(StoreError::database(r.error()));
}

// Serves the file and the in-memory store alike. A failed schema batch counts as a failed open, so
// no caller gets a connection without its tables.
sqlite::Result<std::unique_ptr<sqlite::Connection>> open_store_at(std::string_view path) {
  sqlite::OpenOptions options;  // 0x8046, 5 s busy time-out, foreign keys off
  auto conn = sqlite::Connection::open(path, options);
  if (!conn) return std::unexpected(conn.error());
  if (auto r = (*conn)->execute_batch(kStoreSchemaSql); !r) {
    return std::unexpected(r.error());  // the connection closes with *conn
  }
  return std::move(*conn);
}

// Reads a single integer from a statement that yields at most one row; no row
// gives 0.
sqlite::Result<std::int64_t> single_count(sqlite::Connection& store, const char* sql,
                                          sqlite::Params params) {
  auto stmt = store.prepare_cached(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind(params); !b) return std::unexpected(b.error());
  auto has = stmt->step();
  if (!has) return std::unexpected(has.error());
  if (!*has) return 0;
  return stmt->row().get_int(0);
}

// Counts key and value in bytes, the same measure set_store_values takes with size(), so a stored
// entry cancels out exactly when it is replaced or deleted. Key "ab" with value "xyz" gives 5, an
// absent key 0.
sqlite::Result<std::int64_t> store_entry_size(sqlite::Connection& store,
                                              std::string_view plugin_id, std::string_view key) {
  return single_count(store,
                      "SELECT length(CAST(key AS BLOB)) + length(CAST(value AS BLOB)) FROM "
                      "plugin_store\n         WHERE plugin_id = ?1 AND key = ?2",
                      {plugin_id, key});
}

// Adds delta, which may be negative, to the plugin's total. The first call for a plugin inserts
// the row; later calls add to it, so 5 followed by -2 leaves 3. Callers run it inside the
// transaction that changes the entries, or a failure could leave the two apart.
sqlite::Result<void> add_store_usage(sqlite::Connection& store, std::string_view plugin_id,
                                     std::int64_t delta) {
  auto r = store.execute(
      "INSERT INTO plugin_store_usage (plugin_id, bytes) VALUES (?1, ?2)\n"
      "         ON CONFLICT(plugin_id) DO UPDATE SET bytes = bytes + excluded.bytes",
      {plugin_id, delta});
  if (!r) return std::unexpected(r.error());
  return {};
}

// The refusal shared by the three writes while the store lives in memory.
StoreResult<void> require_persistent(sqlite::Connection& store) {
  // The connection itself is asked, so no separate flag can get out of step when
  // use_memory_plugin_store swaps the store.
  if (is_memory_plugin_store(store)) {
    return std::unexpected(err(StoreError::Kind::NotPersistent, kStoreNotPersistentText));
  }
  return {};
}

// Lengths are in bytes, not characters: 512 is accepted, 513 and an empty key are not. The NUL
// search covers the whole view, so a NUL in the middle is found too.
bool key_within_limits(std::string_view key) {
  const auto n = static_cast<std::int64_t>(key.size());
  return n >= 1 && n <= kMaxStoreKeyBytes && key.find('\0') == std::string_view::npos;
}

}  // namespace

std::string store_key_limit_text() {
  return fmt::format("store key must be 1-{} bytes without NUL", kMaxStoreKeyBytes);
}

std::string store_value_limit_text(std::string_view key) {
  return fmt::format("store value for \"{}\" is over 4 MB", key);
}

std::string plugin_not_registered_text(std::string_view plugin_id) {
  return fmt::format("plugin {} is not registered", plugin_id);
}

// ---------------------------------------------------------------- connections

sqlite::Result<std::unique_ptr<sqlite::Connection>> open_plugin_store(
    const std::filesystem::path& path) {
  return open_store_at(path.string());
}

sqlite::Result<std::unique_ptr<sqlite::Connection>> open_memory_plugin_store() {
  return open_store_at(":memory:");
}

bool is_memory_plugin_store(sqlite::Connection& store) {
  // SQLite names no file for an in-memory (or temporary) main database.
  const char* file = sqlite3_db_filename(store.handle(), "main");
  return file == nullptr || *file == '\0';
}

namespace {

// Without any store the program cannot go on; this ends it the way the other
// fatal start-up failures do.
std::unique_ptr<sqlite::Connection> open_memory_store_or_exit() {
  auto memory = open_memory_plugin_store();
  if (!memory) {
    std::fprintf(stderr, "in-memory plugin store: %s\n", memory.error().to_string().c_str());
    std::fflush(stderr);
    std::exit(101);
  }
  return std::move(*memory);
}

}  // namespace

// The assignment destroys the old connection only once the new one is open. Any reference a caller
// still holds to the old connection is dangling after this returns.
void use_memory_plugin_store(std::unique_ptr<sqlite::Connection>& slot, std::string_view reason) {
  std::fprintf(stderr, "plugin store unusable (%.*s); using an empty in-memory store\n",
               static_cast<int>(reason.size()), reason.data());
  slot = open_memory_store_or_exit();
}

std::unique_ptr<sqlite::Connection> open_plugin_store_or_memory(const std::filesystem::path& path) {
  auto file = open_plugin_store(path);
  if (file) return std::move(*file);
  std::fprintf(stderr, "plugin store unavailable, using memory: %s\n",
               file.error().to_string().c_str());
  // From here on plugins read an empty store, and their writes are refused with NotPersistent
  // instead of being lost at exit.
  return open_memory_store_or_exit();
}

// ---------------------------------------------------------------- registration

sqlite::Result<bool> check_plugin_registered(sqlite::Connection& main, std::string_view plugin_id) {
  // A plugin may have several version rows and one is enough, hence LIMIT 1; step then answers
  // whether a row came back.
  auto stmt = main.prepare_cached("SELECT 1 FROM plugin_registry WHERE plugin_id = ?1 LIMIT 1");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind({plugin_id}); !b) return std::unexpected(b.error());
  return stmt->step();
}

// ---------------------------------------------------------------- meta and generation

sqlite::Result<std::optional<std::string>> read_store_meta(sqlite::Connection& store,
                                                           std::string_view key) {
  return store.query_optional_row("SELECT value FROM plugin_store_meta WHERE key = ?1", {key},
                                  [](const sqlite::Row& row) { return row.get_text(0); });
}

sqlite::Result<void> write_store_meta(sqlite::Connection& store, std::string_view key,
                                      std::string_view value) {
  auto r = store.execute(
      "INSERT INTO plugin_store_meta (key, value) VALUES (?1, ?2)\n"
      "             ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      {key, value});
  if (!r) return std::unexpected(r.error());
  return {};
}

sqlite::Result<std::string> get_store_generation(sqlite::Connection& store) {
  auto current = read_store_meta(store, kGenerationKey);
  if (!current) return std::unexpected(current.error());
  // The outer result says whether the read worked, the inner optional whether a generation exists.
  // Only a missing one is replaced; a failed read is returned as an error.
  if (*current) return std::move(**current);
  std::string fresh = common::new_uuid_v4_text();
  if (auto w = write_store_meta(store, kGenerationKey, fresh); !w) {
    return std::unexpected(w.error());
  }
  return fresh;
}

// The writes call this before their transaction begins, so a generation created here stays stored
// even when the write is then refused. On a store that had none, the fresh UUID is unknown to the
// caller, and the answer is StaleGeneration.
StoreResult<void> check_store_generation(sqlite::Connection& store, std::string_view given) {
  auto current = get_store_generation(store);
  if (!current) return db_error(current);
  if (*current != given) {
    return std::unexpected(err(StoreError::Kind::StaleGeneration, kStoreResetText));
  }
  return {};
}

// ---------------------------------------------------------------- reads

StoreResult<std::vector<std::optional<std::string>>> get_store_values(
    sqlite::Connection& store, std::string_view plugin_id, const std::vector<std::string>& keys) {
  std::vector<std::optional<std::string>> out;
  out.reserve(keys.size());
  auto stmt =
      store.prepare_cached("SELECT value FROM plugin_store WHERE plugin_id = ?1 AND key = ?2");
  if (!stmt) return db_error(stmt);
  for (const std::string& key : keys) {
    if (auto b = stmt->bind({plugin_id, std::string_view(key)}); !b) return db_error(b);
    auto has = stmt->step();
    if (!has) return db_error(has);
    if (!*has) {
      // An empty element keeps the place of a missing key, so out[i] answers keys[i]. A stored
      // empty text comes back as a present value instead.
      out.emplace_back();
      continue;
    }
    auto value = stmt->row().get_text(0);
    if (!value) return db_error(value);
    out.emplace_back(std::move(*value));
  }
  return out;
}

// Since the prefix is compared with substr, characters such as % and _ stand for themselves, as
// they would not with LIKE.
StoreResult<std::vector<std::string>> list_store_keys(sqlite::Connection& store,
                                                      std::string_view plugin_id,
                                                      std::string_view prefix) {
  auto keys = store.query_map(kPrefixKeysSql, {plugin_id, prefix},
                              [](const sqlite::Row& row) { return row.get_text(0); });
  if (!keys) return db_error(keys);
  return std::move(*keys);
}

// Reads the running total instead of summing the entries, so it is right only as long as each
// change to plugin_store comes with an equal change to the usage row.
sqlite::Result<std::int64_t> store_usage_bytes(sqlite::Connection& store,
                                               std::string_view plugin_id) {
  return single_count(store, "SELECT bytes FROM plugin_store_usage WHERE plugin_id = ?1",
                      {plugin_id});
}

sqlite::Result<std::int64_t> total_store_usage(sqlite::Connection& store) {
  return single_count(store, "SELECT COALESCE(SUM(bytes), 0) FROM plugin_store_usage", {});
}

// ---------------------------------------------------------------- writes

StoreResult<void> set_store_values(sqlite::Connection& store, std::string_view plugin_id,
                                   std::string_view generation,
                                   const std::vector<StoreEntry>& entries) {
  // Asked before the generation check, which may itself write a new generation to the store.
  if (auto p = require_persistent(store); !p) return p;
  if (auto g = check_store_generation(store, generation); !g) return g;
  // Every entry is checked before anything is written, so a bad entry late in
  // the batch keeps the earlier ones out too.
  for (const StoreEntry& e : entries) {
    if (!key_within_limits(e.key)) {
      return std::unexpected(err(StoreError::Kind::KeyLimit, store_key_limit_text()));
    }
    if (static_cast<std::int64_t>(e.value.size()) > kMaxStoreValueBytes) {
      return std::unexpected(err(StoreError::Kind::ValueLimit, store_value_limit_text(e.key)));
    }
  }

  // Returning before commit leaves the whole batch undone, which is why the limit checks can
  // follow the writes.
  auto tx = sqlite::Transaction::begin(store, sqlite::Transaction::Mode::Deferred);
  if (!tx) return db_error(tx);
  // Each old size is read inside the transaction after the earlier entries of
  // the batch were written, so a key repeated in the batch counts once.
  std::int64_t growth = 0;
  for (const StoreEntry& e : entries) {
    auto old = store_entry_size(store, plugin_id, e.key);
    if (!old) return db_error(old);
    auto w = store.execute(
        "INSERT INTO plugin_store (plugin_id, key, value) VALUES (?1, ?2, ?3)\n"
        "             ON CONFLICT(plugin_id, key) DO UPDATE SET value = excluded.value",
        {plugin_id, std::string_view(e.key), std::string_view(e.value)});
    if (!w) return db_error(w);
    // A new key counts whole, a replaced one by its difference. "ab" set to "xyz" and then to "x"
    // in one batch adds 5, then 3 - 5 = -2, so growth ends at 3, the size that is stored.
    growth += static_cast<std::int64_t>(e.key.size() + e.value.size()) - *old;
  }
  // Only growth is held to the limits, so a store already over a limit can
  // still shrink. Both sums are read before this batch's usage is added.
  if (growth > 0) {
    auto plugin_usage = store_usage_bytes(store, plugin_id);
    if (!plugin_usage) return db_error(plugin_usage);
    // Reaching the limit exactly is allowed: with 268,435,400 bytes used, a growth of 56 passes
    // and 57 is refused.
    if (*plugin_usage + growth > kMaxPluginStoreBytes) {
      return std::unexpected(err(StoreError::Kind::PluginFull, kPluginFullText));
    }
    // The sum includes this plugin's own row, still at its old value, so adding growth gives the
    // total after the batch.
    auto total = total_store_usage(store);
    if (!total) return db_error(total);
    if (*total + growth > kMaxTotalPluginStoreBytes) {
      return std::unexpected(err(StoreError::Kind::StoreFull, kStoreFullText));
    }
  }
  if (auto u = add_store_usage(store, plugin_id, growth); !u) return db_error(u);
  if (auto c = tx->commit(); !c) return db_error(c);
  return {};
}

StoreResult<void> delete_store_keys(sqlite::Connection& store, std::string_view plugin_id,
                                    std::string_view generation,
                                    const std::vector<std::string>& keys) {
  if (auto p = require_persistent(store); !p) return p;
  if (auto g = check_store_generation(store, generation); !g) return g;
  auto tx = sqlite::Transaction::begin(store, sqlite::Transaction::Mode::Deferred);
  if (!tx) return db_error(tx);
  std::int64_t growth = 0;
  // Key limits are not checked here: a key that was never stored has size 0 and deletes nothing. A
  // key listed twice is counted once, because its row is gone by the second pass.
  for (const std::string& key : keys) {
    auto size = store_entry_size(store, plugin_id, key);
    if (!size) return db_error(size);
    auto d = store.execute("DELETE FROM plugin_store WHERE plugin_id = ?1 AND key = ?2",
                           {plugin_id, std::string_view(key)});
    if (!d) return db_error(d);
    growth -= *size;
  }
  // The sum is zero or negative, so the size limits need no check.
  if (auto u = add_store_usage(store, plugin_id, growth); !u) return db_error(u);
  if (auto c = tx->commit(); !c) return db_error(c);
  return {};
}

StoreResult<std::int64_t> delete_store_prefix(sqlite::Connection& store,
                                              std::string_view plugin_id,
                                              std::string_view generation,
                                              std::string_view prefix) {
  // An empty prefix would match every key of the plugin, as it does in list_store_keys, and so
  // empty its store.
  if (prefix.empty()) {
    return std::unexpected(err(StoreError::Kind::EmptyPrefix, kEmptyPrefixText));
  }
  if (auto p = require_persistent(store); !p) return std::unexpected(p.error());
  if (auto g = check_store_generation(store, generation); !g) return std::unexpected(g.error());
  auto tx = sqlite::Transaction::begin(store, sqlite::Transaction::Mode::Deferred);
  if (!tx) return db_error(tx);
  // Summed before the delete, as afterwards there would be no rows left to measure. Both
  // statements run in this transaction, so they see the same rows.
  auto removed = single_count(store, kPrefixBytesSql, {plugin_id, prefix});
  if (!removed) return db_error(removed);
  auto count = store.execute(kPrefixDeleteSql, {plugin_id, prefix});
  if (!count) return db_error(count);
  if (auto u = add_store_usage(store, plugin_id, -*removed); !u) return db_error(u);
  if (auto c = tx->commit(); !c) return db_error(c);
  return *count;
}

}  // namespace corvane::extensions
