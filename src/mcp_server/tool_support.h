// What the tool handlers share: their transaction, the read of one object as
// an AI may see it, and a test for the tables that older files lack.
// Internal to src/mcp_server.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "common/sqlite.h"
#include "mcp/ai_reading.h"
#include "mcp_server/tools.h"
#include "objects/object.h"

namespace corvane::mcp_server {

// Runs `body` (a callable answering a ToolResult) inside one transaction of
// `mode` and commits it when the body succeeded; a failed body or commit is
// rolled back. A database error of BEGIN or COMMIT is answered as its text.
template <class F>
ToolResult in_transaction(sqlite::Connection& conn, sqlite::Transaction::Mode mode, F&& body) {
  auto tx = sqlite::Transaction::begin(conn, mode);
  if (!tx) {
    return std::unexpected(tx.error().to_string());
  }
  ToolResult result = body();
  if (!result) {
    return result;
  }
  if (auto committed = tx->commit(); !committed) {
    return std::unexpected(committed.error().to_string());
  }
  return result;
}

// The same for a body that only reads.
template <class F>
ToolResult in_read_transaction(sqlite::Connection& conn, F&& body) {
  return in_transaction(conn, sqlite::Transaction::Mode::Deferred, std::forward<F>(body));
}

// The object `id` with its props whole, when it exists and an AI may read it
// under `policy`; otherwise kObjectNotFoundText, or a database error's text.
std::expected<objects::Object, std::string> read_ai_object(sqlite::Connection& conn, std::string_view id,
                                                           const mcp::AiReadPolicy& policy);

// The reading policy of the workspace, a database error as its text.
std::expected<mcp::AiReadPolicy, std::string> read_policy(sqlite::Connection& conn);

// Whether the file has the table `name` (the cleanup tables are created only
// by the application, on first use).
sqlite::Result<bool> table_exists(sqlite::Connection& conn, std::string_view name);

}  // namespace corvane::mcp_server
