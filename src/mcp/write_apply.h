// Applying one MCP write request: the fixed gates (the edit switch, the kind
// and state of the object, protected properties, the status vocabulary, the
// parent, optimistic version checks) and the change through the object store.
//
// Runs on the caller's connection under the AppState lock, inside the queue
// pass's transaction and savepoint: a failure leaves whatever was written for
// the caller to roll back. The gate, merge and status checks write nothing, so
// the MCP server program can run them on a read-only connection.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/sqlite.h"
#include "mcp/settings.h"
#include "mcp/write_request.h"
#include "objects/object.h"

namespace corvane::mcp {

struct AppliedWrite {
  std::optional<std::int64_t> history_id;  // the response's `historyId`
  std::string id;                          // the response's `id`
  WriteEvent event;

  // The response text: {"historyId":…,"id":"…"}, compact, in that order.
  std::string response_json() const;
};

// Undo patches (and so undo rows) are kept up to this many bytes.
inline constexpr std::size_t kMaxUndoPatchBytes = 2097152;

// A statement prepared on its first use and kept until the holder goes,
// outside the connection's statement cache: a pass's own statements neither
// take the places of those the object store runs for every request nor are
// prepared again for each request. `sql` must outlive the holder.
class HeldStatement {
 public:
  explicit HeldStatement(std::string_view sql) : sql_(sql) {}

  // The statement, reset. A failed preparation is returned (and tried again on
  // the next use).
  sqlite::Result<sqlite::Statement*> get(sqlite::Connection& conn);

 private:
  std::string_view sql_;
  std::optional<sqlite::Statement> stmt_;
};

// The statements every applied update runs. A queue pass holds one set for
// all of its requests.
struct WriteStatements {
  HeldStatement last_history{"SELECT COALESCE(MAX(id), 0) FROM history"};
  HeldStatement mcp_entry{
      "SELECT id FROM history WHERE id > ?1 AND object_id = ?2 AND writer = 'mcp' ORDER BY id DESC LIMIT 1"};
  HeldStatement keep_undo{"INSERT INTO mcp_write_undo (history_id, updated_at, patch) VALUES (?1, ?2, ?3)"};
};

// Applies `request`. Errors are the failure texts the request is answered with.
std::expected<AppliedWrite, std::string> apply_mcp_write(sqlite::Connection& conn, Request request);

// The same with the settings read beforehand (a failed read answers the
// request with its error's display text, as when the read is its own) and the
// caller's statements.
std::expected<AppliedWrite, std::string> apply_mcp_write(sqlite::Connection& conn, Request request,
                                                         const sqlite::Result<McpSettings>& settings,
                                                         WriteStatements& statements);

struct GatedObject {
  objects::Object object;
  PropsMap props;  // the object's props, keys in byte order
};

// The object `id` when MCP may change it; otherwise "Object not found.",
// "Objects of type \"{type}\" cannot be changed through MCP." or
// "This item is protected from AI in Corvane.". Reads only.
std::expected<GatedObject, std::string> check_mcp_object_gate(sqlite::Connection& conn, std::string_view id);

// A non-empty name beginning with "_", or one of the finance settings' names.
bool is_protected_mcp_prop(std::string_view name);
bool has_protected_mcp_prop(const PropsMap& props);

// The new props with every protected member dropped and the current map's
// protected members put back.
PropsMap merge_mcp_props(const PropsMap& current, PropsMap incoming);

// Checks and normalises `props`' "status" against the type's status field;
// may rewrite or remove the member. Reads only.
std::expected<void, std::string> validate_mcp_status(sqlite::Connection& conn, std::string_view type,
                                                     PropsMap& props);

// A live, unprotected project, folder or space.
bool is_active_container(const objects::Object& object);

}  // namespace corvane::mcp
