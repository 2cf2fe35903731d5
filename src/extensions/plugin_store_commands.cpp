/*
 * Turns requests for a plugin's stored keys and values into calls on the store's database
 * functions, and their outcomes into answers. Each handler in the unnamed namespace decodes its
 * managed state and arguments, rejects the request if that fails, and otherwise calls the public
 * function of the same name without the invoke_ prefix. The functions that take a plugin id go
 * through registered_then, which asks the main database about the registration and then runs the
 * operation on the store connection. The table returned by plugin_store_commands ties command
 * names to handlers.
 */
#include "extensions/plugin_store_commands.h"

#include <utility>

namespace corvane::extensions {

namespace {

// Names the expected shape when an element is not an array or is too short; an element that is too
// long gets a different text.
constexpr const char* kEntryShape = "a tuple of size 2";

// The `entries` argument: an array whose every element is an array of exactly
// two strings, the key and the value.
struct StoreEntries {
  // The wrapper only gives the argument its own from_json; the handler passes on this vector by
  // itself.
  std::vector<StoreEntry> items;

  // Converts all or nothing: the first bad element ends the loop with its error, and the pairs
  // gathered so far are dropped. An empty array gives an empty list, not an error. Duplicate keys
  // stay separate pairs in their original order.
  static std::expected<StoreEntries, json::Error> from_json(const json::Value& v) {
    if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
    StoreEntries out;
    out.items.reserve(v.as_array().size());
    for (const json::Value& element : v.as_array()) {
      if (!element.is_array()) return std::unexpected(json::invalid_type(element, kEntryShape));
      const json::Array& pair = element.as_array();
      // Elements are read in order, so a short pair whose first element is not
      // a string reports the type before the length.
      for (std::size_t i = 0; i < 2; ++i) {
        // The reported length is the index reached, which here equals the number of elements
        // present: [] fails at i = 0 with length 0, and ["a"] passes i = 0 and fails at i = 1 with
        // length 1.
        if (i >= pair.size()) return std::unexpected(json::invalid_length(i, kEntryShape));
        if (!pair[i].is_string()) return std::unexpected(json::invalid_type(pair[i], "a string"));
      }
      // Reached only after both leading strings have passed, so ["a", "b", "c"] reports length 3,
      // while [1, "b", "c"] has already returned the type error for the 1.
      if (pair.size() > 2) {
        return std::unexpected(json::invalid_length(pair.size(), "fewer elements in array"));
      }
      out.items.push_back({pair[0].as_string(), pair[1].as_string()});
    }
    return out;
  }
};

// The registration check, holding AppState only for its duration.
app::CommandResult<void> require_registered(app::AppState& state, const std::string& plugin_id) {
  auto main = state.db.lock();
  auto registered = check_plugin_registered(**main, plugin_id);
  // A failed lookup passes on the database's text; only a lookup that succeeded and answered false
  // gives the not-registered text.
  if (!registered) return std::unexpected(registered.error().to_string());
  if (!*registered) return std::unexpected(plugin_not_registered_text(plugin_id));
  return {};
}

// Checks the registration, then runs `op` on the store connection under
// PluginStore's lock alone.
template <class Op>
auto registered_then(app::AppState& state, app::PluginStore& store, const std::string& plugin_id,
                     Op&& op) -> decltype(app::as_text(op(std::declval<sqlite::Connection&>()))) {
  // The guard on AppState lives inside require_registered and is gone when it returns. Moving the
  // lookup into this function would keep AppState locked while op runs. On failure the store is
  // not locked at all.
  if (auto r = require_registered(state, plugin_id); !r) return std::unexpected(r.error());
  auto conn = store.db.lock();
  // The guard outlives this expression, so op's whole run and the conversion of its result happen
  // under the lock. op should work on the connection it is given and not lock the store again.
  return app::as_text(op(**conn));
}

void invoke_plugin_store_generation(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::PluginStore* store = nullptr;
  if (!d.state("store", store)) return d.reject();
  app::answer(req, plugin_store_generation(*store));
}

void invoke_plugin_store_get_many(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  app::PluginStore* store = nullptr;
  std::string plugin_id;
  std::vector<std::string> keys;
  // The || chain stops at the first failure, so a bad pluginId ends decoding before keys is read,
  // and the pointers are dereferenced only when every step succeeded. The other handlers with
  // several arguments follow the same pattern.
  if (!d.state("state", state) || !d.state("store", store) || !d.arg("pluginId", plugin_id) ||
      !d.arg("keys", keys)) {
    return d.reject();
  }
  app::answer(req, plugin_store_get_many(*state, *store, plugin_id, keys));
}

void invoke_plugin_store_keys(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  app::PluginStore* store = nullptr;
  std::string plugin_id;
  std::string prefix;
  if (!d.state("state", state) || !d.state("store", store) || !d.arg("pluginId", plugin_id) ||
      !d.arg("prefix", prefix)) {
    return d.reject();
  }
  app::answer(req, plugin_store_keys(*state, *store, plugin_id, prefix));
}

void invoke_plugin_store_set_many(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  app::PluginStore* store = nullptr;
  std::string plugin_id;
  std::string generation;
  StoreEntries entries;
  // One malformed pair rejects the whole request here, before plugin_store_set_many runs, so no
  // part of the batch is written.
  if (!d.state("state", state) || !d.state("store", store) || !d.arg("pluginId", plugin_id) ||
      !d.arg("generation", generation) || !d.arg("entries", entries)) {
    return d.reject();
  }
  app::answer(req, plugin_store_set_many(*state, *store, plugin_id, generation, entries.items));
}

void invoke_plugin_store_delete_many(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  app::PluginStore* store = nullptr;
  std::string plugin_id;
  std::string generation;
  std::vector<std::string> keys;
  if (!d.state("state", state) || !d.state("store", store) || !d.arg("pluginId", plugin_id) ||
      !d.arg("generation", generation) || !d.arg("keys", keys)) {
    return d.reject();
  }
  app::answer(req, plugin_store_delete_many(*state, *store, plugin_id, generation, keys));
}

void invoke_plugin_store_delete_prefix(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  app::PluginStore* store = nullptr;
  std::string plugin_id;
  std::string generation;  // text: a number here is an argument error
  std::string prefix;
  if (!d.state("state", state) || !d.state("store", store) || !d.arg("pluginId", plugin_id) ||
      !d.arg("generation", generation) || !d.arg("prefix", prefix)) {
    return d.reject();
  }
  app::answer(req, plugin_store_delete_prefix(*state, *store, plugin_id, generation, prefix));
}

}  // namespace

app::CommandResult<std::string> plugin_store_generation(app::PluginStore& store) {
  // There is no plugin id to check, so this locks the store directly. The value changes when
  // reset_plugin_store writes a fresh UUID, so one that a caller keeps can stop matching the
  // store.
  auto conn = store.db.lock();
  return app::as_text(get_store_generation(**conn));
}

app::CommandResult<std::vector<std::optional<std::string>>> plugin_store_get_many(
    app::AppState& state, app::PluginStore& store, const std::string& plugin_id,
    const std::vector<std::string>& keys) {
  // Capturing by reference works because registered_then runs the lambda before it returns and
  // keeps no copy; the functions below rely on the same.
  return registered_then(state, store, plugin_id, [&](sqlite::Connection& conn) {
    return get_store_values(conn, plugin_id, keys);
  });
}

app::CommandResult<std::vector<std::string>> plugin_store_keys(app::AppState& state,
                                                               app::PluginStore& store,
                                                               const std::string& plugin_id,
                                                               const std::string& prefix) {
  return registered_then(state, store, plugin_id, [&](sqlite::Connection& conn) {
    return list_store_keys(conn, plugin_id, prefix);
  });
}

app::CommandResult<void> plugin_store_set_many(app::AppState& state, app::PluginStore& store,
                                               const std::string& plugin_id,
                                               const std::string& generation,
                                               const std::vector<StoreEntry>& entries) {
  // The generation is handed on as received; this layer does not compare it with the stored one.
  return registered_then(state, store, plugin_id, [&](sqlite::Connection& conn) {
    return set_store_values(conn, plugin_id, generation, entries);
  });
}

app::CommandResult<void> plugin_store_delete_many(app::AppState& state, app::PluginStore& store,
                                                  const std::string& plugin_id,
                                                  const std::string& generation,
                                                  const std::vector<std::string>& keys) {
  return registered_then(state, store, plugin_id, [&](sqlite::Connection& conn) {
    return delete_store_keys(conn, plugin_id, generation, keys);
  });
}

app::CommandResult<std::int64_t> plugin_store_delete_prefix(app::AppState& state,
                                                            app::PluginStore& store,
                                                            const std::string& plugin_id,
                                                            const std::string& generation,
                                                            const std::string& prefix) {
  // An empty prefix is not filtered out here; it reaches delete_store_prefix like any other.
  return registered_then(state, store, plugin_id, [&](sqlite::Connection& conn) {
    return delete_store_prefix(conn, plugin_id, generation, prefix);
  });
}

std::span<const app::CommandEntry> plugin_store_commands() {
  using K = app::CommandKind;
  // Static storage keeps the array alive after the return, so the returned span stays valid. A new
  // command needs both a handler and a row here.
  static constexpr app::CommandEntry kEntries[] = {
      {"plugin_store_delete_many", K::Sync, &invoke_plugin_store_delete_many},
      {"plugin_store_delete_prefix", K::Sync, &invoke_plugin_store_delete_prefix},
      {"plugin_store_generation", K::Sync, &invoke_plugin_store_generation},
      {"plugin_store_get_many", K::Sync, &invoke_plugin_store_get_many},
      {"plugin_store_keys", K::Sync, &invoke_plugin_store_keys},
      {"plugin_store_set_many", K::Sync, &invoke_plugin_store_set_many},
  };
  return kEntries;
}

}  // namespace corvane::extensions
