/*
 * Database reads for the tool handlers, with failures passed back as values: as text from the
 * first two functions, as the sqlite error itself from the last. The policy that read_policy
 * returns is the one read_ai_object takes, so it has to be read first.
 */
#include "mcp_server/tool_support.h"

namespace corvane::mcp_server {

std::expected<objects::Object, std::string> read_ai_object(sqlite::Connection& conn, std::string_view id,
                                                           const mcp::AiReadPolicy& policy) {
  auto object = objects::get_object(conn, id);
  if (!object) {
    return std::unexpected(object.error().to_string());
  }
  // A missing object and one the policy hides get the same text, so the answer does not reveal
  // that a hidden record exists. The emptiness test must stay first, as the policy check
  // dereferences the object.
  if (!*object || !mcp::ai_may_read((*object)->type, (*object)->props, policy)) {
    return std::unexpected(std::string(kObjectNotFoundText));
  }
  return std::move(**object);
}

std::expected<mcp::AiReadPolicy, std::string> read_policy(sqlite::Connection& conn) {
  auto policy = mcp::read_ai_read_policy(conn);
  if (!policy) {
    return std::unexpected(policy.error().to_string());
  }
  return *policy;
}

sqlite::Result<bool> table_exists(sqlite::Connection& conn, std::string_view name) {
  auto found = conn.query_optional_row("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", {name},
                                       [](const sqlite::Row& row) { return row.get_int(0); });
  if (!found) {
    return std::unexpected(found.error());
  }
  // Only the presence of a row counts; the selected 1 is not looked at.
  return found->has_value();
}

}  // namespace corvane::mcp_server
