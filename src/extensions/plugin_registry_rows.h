// Reading the plugin registry (`plugin_registry` in corvane.db): one record per
// installed plugin version. Only the read lives here; the registry commands
// that write it are built elsewhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/sqlite.h"

namespace corvane::extensions {

struct PluginRegistryRow {
  std::string plugin_id;
  std::string version;
  std::string source;        // "builtin", "package" or "local-file"
  std::string install_path;
  std::string manifest;      // the manifest text as registered, never re-serialised
  bool verified = false;
  bool user_trusted = false;
  std::string state;         // "installed", "disabled", "active" or "failed"
  std::optional<std::string> last_error;
  std::int64_t installed_at = 0;
  std::int64_t updated_at = 0;

  // Keys in this order: plugin_id, version, source, install_path, manifest
  // (a string), verified, user_trusted, state, last_error (null when absent),
  // installed_at, updated_at.
  json::Value to_json() const;
};

// Builds a record from a result row that selects the eleven columns by name, in
// the order of the members above. The two flags are true when not 0; a column
// of another type is the database layer's error.
sqlite::Result<PluginRegistryRow> plugin_registry_row_from(const sqlite::Row& row);

// Every registry row, ordered by plugin_id ascending, then installed_at
// descending, then version descending (byte-wise comparisons).
// REQUIRES: the caller holds AppState's lock when `conn` is its connection.
sqlite::Result<std::vector<PluginRegistryRow>> list_plugin_registry_rows(sqlite::Connection& conn);

}  // namespace corvane::extensions
