// The two MCP settings (`allow_edits`, `include_finance`) kept in
// `mcp_settings`, and the heartbeat time the settings screen shows.
//
// Every operation runs on the caller's connection under the AppState lock the
// caller holds. Only the stored text "1" reads as on; any other text reads as
// off; a missing row reads as the key's default.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/sqlite.h"

namespace corvane::mcp {

inline constexpr std::string_view kAllowEditsKey = "allow_edits";
inline constexpr std::string_view kIncludeFinanceKey = "include_finance";

struct McpSettings {
  bool allow_edits = true;
  bool include_finance = false;
  std::optional<std::int64_t> heartbeat_at;  // of the mcp_cleanup_session row

  // {"allowEdits", "includeFinance", "heartbeatAt"} in that order.
  json::Value to_json() const;
};

enum class BoolSetting { Unset, On, Off };

// "SELECT value FROM mcp_settings WHERE key = ?1", at most one row. A value
// that is not text is a database error (InvalidColumnType).
sqlite::Result<BoolSetting> read_mcp_bool_setting(sqlite::Connection& conn, std::string_view key);

// Creates the cleanup tables when missing, then reads both settings (unset
// `allow_edits` is on, unset `include_finance` off) and the session row's
// `heartbeat_at` (none without a row).
sqlite::Result<McpSettings> read_mcp_settings(sqlite::Connection& conn);

// "unknown MCP setting \"{key}\""
std::string unknown_setting_text(std::string_view key);

// Stores "1" or "0" for `key` after reading the settings again. Errors (texts):
// the database error's display text; unknown_setting_text for a key other than
// the two; "Confirmation required to widen MCP access." when turning on a
// setting that is off without `confirmed` (nothing written).
std::expected<void, std::string> write_mcp_setting(sqlite::Connection& conn, std::string_view key, bool enabled,
                                                   bool confirmed);

}  // namespace corvane::mcp
