// What a connected AI may read of the workspace: the one rule that both the
// MCP server program and the direct model API turn apply to every object they
// hand to a model.
//
// An object is left out when its props text is not a JSON object, when any
// member "_protected" holds anything but JSON false, or when its type is a
// finance type and the user has not allowed finance data. An object that may
// be read still loses every props member whose name begins with "_", and the
// six project budget settings unless finance data is allowed. A left-out
// object is "Object not found." to the AI and absent from every list.
//
// Pure functions of their input, and one reader of the workspace's setting;
// any thread.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "common/json.h"
#include "common/sqlite.h"
#include "objects/object.h"

namespace corvane::mcp {

struct AiReadPolicy {
  bool include_finance = false;  // the `include_finance` MCP setting
};

// Expenses and income, time entries and vendors.
inline constexpr std::array<std::string_view, 3> kAiFinanceTypes = {"financial_entry", "time_entry", "vendor"};
// Project settings that carry money.
inline constexpr std::array<std::string_view, 6> kAiFinancePropNames = {
    "openingCash", "baseCurrency", "plannedBudget", "approvedBudget", "financeVisibility", "budgetAlertThreshold"};

bool is_ai_finance_type(std::string_view type);

// Whether an AI may read an object of `type` whose props are `props_text`.
bool ai_may_read(std::string_view type, std::string_view props_text, const AiReadPolicy& policy);

// The props an AI sees of a readable object (member order kept).
json::Object ai_visible_props(json::Object props, const AiReadPolicy& policy);

// Both steps on an object: none when it is left out, else the object with its
// props text replaced by the visible props, written compact.
std::optional<objects::Object> ai_readable_object(objects::Object object, const AiReadPolicy& policy);

// The SQL function by which a statement filters rows with the same rule before
// its LIMIT and OFFSET: corvane_ai_may_read(type, props, include_finance),
// 1 or 0. A NULL or non-text type or props reads as 0.
inline constexpr std::string_view kAiMayReadSqlFunction = "corvane_ai_may_read";

// Registers kAiMayReadSqlFunction on `conn` (deterministic, UTF-8).
sqlite::Result<void> register_ai_reading_rule(sqlite::Connection& conn);

// The workspace's policy: `include_finance` from `mcp_settings` ("1" is on).
// Creates nothing and writes nothing, so it runs on a read-only or
// query-only connection; a file without the table reads as off.
sqlite::Result<AiReadPolicy> read_ai_read_policy(sqlite::Connection& conn);

}  // namespace corvane::mcp
