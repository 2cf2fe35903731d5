/*
 * Records the outcome of a cleanup request: the status change and the audit row that documents it
 * belong together. decide_cleanup_request joins the caller's transaction or opens its own, then
 * updates the request and, if that changed it, inserts the audit row with one entry per item. The
 * two building blocks, the item entry and the audit insert, can also be called separately, and
 * they leave the transaction to the caller.
 */
#include "mcp/cleanup_decisions.h"

#include <utility>

#include "mcp/session.h"

namespace corvane::mcp {

namespace {

constexpr std::string_view kInsertAudit =
    "INSERT INTO mcp_cleanup_audit (at, event, request_id, operation_id, client, reason, items, outcome) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

// The status condition makes the first decision final: a second one matches no row and cannot
// overwrite the earlier status, time or detail.
constexpr std::string_view kDecide =
    "UPDATE mcp_cleanup_requests SET status = ?2, decided_at = ?3, detail = ?4 "
    "WHERE id = ?1 AND status = 'pending'";

// The status update and, when it took effect, the audit row; inside whatever
// transaction the connection has open.
sqlite::Result<void> decide_in_place(sqlite::Connection& conn, std::string_view request_id,
                                     const CleanupRequest& request, std::string_view status,
                                     std::string_view detail) {
  auto changed = conn.execute(kDecide, {request_id, status, mcp_cleanup::now_ms(), detail});
  if (!changed) {
    return std::unexpected(std::move(changed.error()));
  }
  // Someone decided the request earlier, or it does not exist. That counts as success but gets no
  // audit row, so the log does not show a decision twice.
  if (*changed != 1) {
    return {};
  }
  json::Array items;
  items.reserve(request.items.size());
  for (const auto& item : request.items) {
    items.push_back(cleanup_item_decision("none", item));
  }
  // The status doubles as the event and the detail as the outcome. There is no operation id,
  // because no notes are moved by this decision.
  return insert_cleanup_audit(conn, status, request_id, std::nullopt, request, json::Value(std::move(items)),
                              detail);
}

}  // namespace

json::Value cleanup_item_decision(std::string_view decision, const RequestItem& item) {
  json::Object out;
  out.reserve(4);
  out.push_back("decision", json::Value(decision));
  out.push_back("id", json::Value(item.id));
  out.push_back("title", json::Value(item.title));
  out.push_back("version", json::Value(item.version));
  return json::Value(std::move(out));
}

sqlite::Result<void> insert_cleanup_audit(sqlite::Connection& conn, std::string_view event, std::string_view request_id,
                                          const std::optional<std::string>& operation_id,
                                          const CleanupRequest& request, const json::Value& items,
                                          std::string_view outcome) {
  // The items are stored as JSON text, which the audit command parses again. The time is read
  // afresh, so `at` can be slightly later than the request's `decided_at`.
  auto inserted = conn.execute(kInsertAudit, {mcp_cleanup::now_ms(), event, request_id, operation_id,
                                              std::string_view(request.client), std::string_view(request.reason),
                                              json::write(items), outcome});
  if (!inserted) {
    return std::unexpected(std::move(inserted.error()));
  }
  return {};
}

sqlite::Result<void> decide_cleanup_request(sqlite::Connection& conn, std::string_view request_id,
                                            const CleanupRequest& request, std::string_view status,
                                            std::string_view detail) {
  // The commit stays with the caller here, so a rollback there also undoes the decision.
  if (conn.in_transaction()) {
    return decide_in_place(conn, request_id, request, status, detail);
  }
  // Immediate takes SQLite's write lock at the start, so a competing writer shows up here and not
  // between the update and the insert.
  auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Mode::Immediate);
  if (!tx) {
    return std::unexpected(std::move(tx.error()));
  }
  // Returning without a commit gives up the status change as well, so the request stays pending if
  // its audit row cannot be written.
  if (auto decided = decide_in_place(conn, request_id, request, status, detail); !decided) {
    return decided;
  }
  return tx->commit();
}

}  // namespace corvane::mcp
