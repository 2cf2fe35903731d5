/*
 * Reads the stored switches with their defaults and changes one at a time. A write goes through
 * the full read first, which creates the tables and gives the values in force; these decide
 * whether confirmation is needed. A database error is passed back at each step, not taken for a
 * default.
 */
#include "mcp/settings.h"

#include <fmt/format.h>

#include "mcp/cleanup_tables.h"

namespace corvane::mcp {

json::Value McpSettings::to_json() const {
  return json::Value(json::Object{
      {"allowEdits", json::Value(allow_edits)},
      {"includeFinance", json::Value(include_finance)},
      {"heartbeatAt", heartbeat_at ? json::Value(*heartbeat_at) : json::Value(nullptr)},
  });
}

sqlite::Result<BoolSetting> read_mcp_bool_setting(sqlite::Connection& conn, std::string_view key) {
  auto value = conn.query_optional_row("SELECT value FROM mcp_settings WHERE key = ?1", {key},
                                       [](const sqlite::Row& row) { return row.get_text(0); });
  if (!value) {
    return std::unexpected(value.error());
  }
  if (!*value) {
    return BoolSetting::Unset;
  }
  return **value == "1" ? BoolSetting::On : BoolSetting::Off;
}

sqlite::Result<McpSettings> read_mcp_settings(sqlite::Connection& conn) {
  if (auto r = ensure_cleanup_tables(conn); !r) {
    return std::unexpected(r.error());
  }
  auto edits = read_mcp_bool_setting(conn, kAllowEditsKey);
  if (!edits) {
    return std::unexpected(edits.error());
  }
  auto finance = read_mcp_bool_setting(conn, kIncludeFinanceKey);
  if (!finance) {
    return std::unexpected(finance.error());
  }
  auto heartbeat = conn.query_optional_row("SELECT heartbeat_at FROM mcp_cleanup_session WHERE id = 1", {},
                                           [](const sqlite::Row& row) { return row.get_int(0); });
  if (!heartbeat) {
    return std::unexpected(heartbeat.error());
  }
  McpSettings settings;
  // The defaults come from the two comparisons: a missing row is Unset, which is not Off, so edits
  // are allowed, and not On, so finance is left out. A stored "true" is Off for both.
  settings.allow_edits = *edits != BoolSetting::Off;
  settings.include_finance = *finance == BoolSetting::On;
  settings.heartbeat_at = *heartbeat;
  return settings;
}

std::string unknown_setting_text(std::string_view key) { return fmt::format("unknown MCP setting \"{}\"", key); }

std::expected<void, std::string> write_mcp_setting(sqlite::Connection& conn, std::string_view key, bool enabled,
                                                   bool confirmed) {
  auto settings = read_mcp_settings(conn);
  if (!settings) {
    return std::unexpected(settings.error().to_string());
  }
  bool current = false;
  if (key == kAllowEditsKey) {
    current = settings->allow_edits;
  } else if (key == kIncludeFinanceKey) {
    current = settings->include_finance;
  } else {
    return std::unexpected(unknown_setting_text(key));
  }
  // Confirmation guards the step from off to on. With no rows stored, allow_edits can be turned on
  // unconfirmed because it already reads as on, while include_finance cannot. Turning a setting
  // off passes without it.
  if (enabled && !confirmed && !current) {
    return std::unexpected(std::string("Confirmation required to widen MCP access."));
  }
  // An unchanged value is written too, which turns a default into a stored row.
  auto written = conn.execute(
      "INSERT INTO mcp_settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      {key, enabled ? "1" : "0"});
  if (!written) {
    return std::unexpected(written.error().to_string());
  }
  return {};
}

}  // namespace corvane::mcp
