// Data sources: named, saved JSON definitions that the interface and plugins
// keep in the workspace database. The definition is checked to be JSON and
// otherwise stored and answered byte for byte. The caller holds the AppState
// lock around each call; no call opens a transaction.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/sqlite.h"

namespace corvane::files {

inline constexpr const char* kEmptyDataSourceNameText = "data source name cannot be empty";

struct DataSource {
  std::string id;
  std::string name;
  std::string definition;  // JSON text, answered as a string
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  json::Value to_json() const;
};

// Every data source, by name (ASCII letters folded), the most recently written
// first among equal names.
sqlite::Result<std::vector<DataSource>> list_data_sources(sqlite::Connection& conn);

// Creates the data source, or updates the one with that id (keeping its
// created_at). `id` is used as received unless absent or blank, then a fresh
// v4 UUID; `name` is stored trimmed. Errors (as text): the JSON reader's
// message when `definition` is not JSON (nothing written), the database's.
// REQUIRES: `name` is not blank (see upsert_data_source_command).
std::expected<DataSource, std::string> upsert_data_source(sqlite::Connection& conn,
                                                          const std::optional<std::string>& id,
                                                          std::string_view name, std::string_view definition);

// Whether a row with that id was deleted.
sqlite::Result<bool> delete_data_source(sqlite::Connection& conn, std::string_view id);

}  // namespace corvane::files
