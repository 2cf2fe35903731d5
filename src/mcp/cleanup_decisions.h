// The one decision of a cleanup request and the append-only audit log.
//
// Every operation runs on the caller's connection under the AppState lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/sqlite.h"
#include "mcp/cleanup_request.h"

namespace corvane::mcp {

// {"decision", "id", "title", "version"} in that order.
json::Value cleanup_item_decision(std::string_view decision, const RequestItem& item);

// One row of mcp_cleanup_audit, `at` read inside the call, `items` written as
// compact JSON.
sqlite::Result<void> insert_cleanup_audit(sqlite::Connection& conn, std::string_view event, std::string_view request_id,
                                          const std::optional<std::string>& operation_id,
                                          const CleanupRequest& request, const json::Value& items,
                                          std::string_view outcome);

// Moves a pending request to `status` with `detail` and writes its audit row
// (items decided "none"); a request no longer pending is left as it is and
// gets no row. When the caller holds no transaction both statements run in one
// BEGIN IMMEDIATE, so a decision never lands without its audit row.
sqlite::Result<void> decide_cleanup_request(sqlite::Connection& conn, std::string_view request_id,
                                            const CleanupRequest& request, std::string_view status,
                                            std::string_view detail);

}  // namespace corvane::mcp
