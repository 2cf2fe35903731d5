/*
 * Decides which objects, and which of their props, a model gets to see, both for C++ callers and
 * inside SQL statements. ai_may_read gives a plain yes or no, and ai_may_read_sql wraps it so that
 * a query can drop rows before they are counted. ai_readable_object makes the same checks itself
 * and then passes the parsed props through ai_visible_props, so a change to the rule has to reach
 * both paths. The policy they take can be loaded with read_ai_read_policy.
 */
#include "mcp/ai_reading.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>

#include "mcp/settings.h"

namespace corvane::mcp {
namespace {

constexpr std::string_view kProtectedFlag = "_protected";

bool one_of(const auto& names, std::string_view name) { return std::ranges::find(names, name) != names.end(); }

// A props object marks its object protected by any member "_protected" that is
// not false; a repeated member counts at each place.
bool marked_protected(const json::Object& props) {
  // Null, 0 and "" protect just as true does. With {"_protected": false, "_protected": null} the
  // second member is enough.
  return std::ranges::any_of(props, [](const json::Object::Member& member) {
    return member.first == kProtectedFlag && !(member.second.is_bool() && !member.second.as_bool());
  });
}

std::string_view column_text(sqlite3_value* value) {
  if (sqlite3_value_type(value) != SQLITE_TEXT) {
    return {};
  }
  // The text is fetched before its byte count, so that the count is that of the UTF-8 form. The
  // view points into memory SQLite owns and must not outlive the function call.
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return {text, static_cast<std::size_t>(sqlite3_value_bytes(value))};
}

void ai_may_read_sql(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (argc != 3 || sqlite3_value_type(argv[0]) != SQLITE_TEXT || sqlite3_value_type(argv[1]) != SQLITE_TEXT) {
    sqlite3_result_int(context, 0);
    return;
  }
  // A NULL third argument converts to 0, so finance data stays excluded.
  const AiReadPolicy policy{.include_finance = sqlite3_value_int(argv[2]) != 0};
  sqlite3_result_int(context, ai_may_read(column_text(argv[0]), column_text(argv[1]), policy) ? 1 : 0);
}

}  // namespace

bool is_ai_finance_type(std::string_view type) { return one_of(kAiFinanceTypes, type); }

bool ai_may_read(std::string_view type, std::string_view props_text, const AiReadPolicy& policy) {
  if (!policy.include_finance && is_ai_finance_type(type)) {
    return false;
  }
  // Text that fails to parse hides the object instead of raising an error.
  auto props = json::parse(props_text);
  return props && props->is_object() && !marked_protected(props->as_object());
}

json::Object ai_visible_props(json::Object props, const AiReadPolicy& policy) {
  json::Object visible;
  visible.reserve(props.size());
  for (auto& [name, value] : props) {
    // The empty check guards front(); a member with an empty name stays visible.
    const bool hidden = (!name.empty() && name.front() == '_') ||
                        (!policy.include_finance && one_of(kAiFinancePropNames, name));
    if (!hidden) {
      visible.push_back(std::move(name), std::move(value));
    }
  }
  return visible;
}

std::optional<objects::Object> ai_readable_object(objects::Object object, const AiReadPolicy& policy) {
  if (!policy.include_finance && is_ai_finance_type(object.type)) {
    return std::nullopt;
  }
  auto props = json::parse(object.props);
  if (!props || !props->is_object() || marked_protected(props->as_object())) {
    return std::nullopt;
  }
  object.props = json::write(json::Value(ai_visible_props(std::move(props->as_object()), policy)),
                             json::WriteOptions{.pretty = false});
  return object;
}

sqlite::Result<void> register_ai_reading_rule(sqlite::Connection& conn) {
  const std::string name(kAiMayReadSqlFunction);
  // SQLITE_DIRECTONLY keeps the function out of views, triggers and other schema expressions.
  const int rc = sqlite3_create_function_v2(conn.handle(), name.c_str(), 3,
                                            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr,
                                            &ai_may_read_sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    return std::unexpected(sqlite::Error{sqlite::Error::Kind::Sqlite, rc, sqlite3_errmsg(conn.handle())});
  }
  return {};
}

sqlite::Result<AiReadPolicy> read_ai_read_policy(sqlite::Connection& conn) {
  // The setting is read straight away; only when that fails is the schema
  // scanned for the table, so that a file with the table (every file the
  // application has opened since it keeps MCP settings) pays one lookup.
  auto finance = read_mcp_bool_setting(conn, kIncludeFinanceKey);
  if (finance) {
    return AiReadPolicy{.include_finance = *finance == BoolSetting::On};
  }
  auto has_table = conn.query_optional_row(
      "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'mcp_settings'", {},
      [](const sqlite::Row& row) { return row.get_int(0); });
  if (!has_table) {
    return std::unexpected(has_table.error());
  }
  // With the table present, the first failure had another cause and is passed on. Without it, the
  // default policy applies, finance off.
  if (*has_table) {
    return std::unexpected(finance.error());
  }
  return AiReadPolicy{};
}

}  // namespace corvane::mcp
