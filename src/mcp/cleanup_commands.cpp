/*
 * Answers the page's list, reject and audit calls from the cleanup tables. Each call takes the
 * database lock, makes sure the tables exist and only then queries them. Listing also tidies up:
 * it walks the pending requests and either builds a view of each or closes it through
 * decide_cleanup_request, pausing its shared read transaction around every such closure. Rejecting
 * goes through the same decision function, so both kinds of closing leave an audit row, which the
 * audit query later reads back as JSON.
 */
#include "mcp/cleanup_commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "mcp/cleanup_decisions.h"
#include "mcp/cleanup_request.h"
#include "mcp/cleanup_tables.h"
#include "mcp/session.h"
#include "objects/object.h"

namespace corvane::mcp {

namespace {

// Text only: the test for expiry compares the stored `expires_at`, so a change of the requests'
// lifetime has to be repeated here by hand.
constexpr std::string_view kExpiredDetail = "expired after 15 minutes";
constexpr std::string_view kEarlierSessionDetail = "the app restarted or the database was restored";
constexpr std::string_view kRejectedDetail = "rejected by the user";

constexpr std::uint32_t kDefaultAuditRows = 100;
constexpr std::uint32_t kMaxAuditRows = 500;

// Not limited to the current session, because the list must also find the requests of earlier
// sessions in order to close them.
constexpr std::string_view kPendingIds =
    "SELECT id FROM mcp_cleanup_requests WHERE status = 'pending' ORDER BY created_at";

// ?1 is the row limit and ?2 the current time in milliseconds. The LEFT JOIN keeps audit rows that
// have no undo row, and the CASE gives those NULL. Rows with an open undo window come on top of
// the limit: with ?1 = 100, an open "applied" row that is 250 rows old makes the answer 101 rows
// long. A window whose `undo_until` equals ?2 counts as closed.
constexpr std::string_view kAuditRows =
    "SELECT a.id, a.at, a.event, a.request_id, a.operation_id, a.client, a.reason, a.items, a.outcome, "
    "CASE WHEN a.event = 'applied' AND u.undone_at IS NULL AND u.undo_until > ?2 THEN u.undo_until END "
    "FROM mcp_cleanup_audit a LEFT JOIN mcp_cleanup_undo u ON u.operation_id = a.operation_id "
    "WHERE a.id IN (SELECT id FROM mcp_cleanup_audit ORDER BY id DESC LIMIT ?1) "
    "OR (a.event = 'applied' AND u.undone_at IS NULL AND u.undo_until > ?2) "
    "ORDER BY a.id DESC";

// T is only the success type of the calling command; the error keeps nothing but its display text.
template <class T>
app::CommandResult<T> db_error(sqlite::Error&& error) {
  return std::unexpected(error.to_string());
}

// One CleanupItemView: the item as requested, its object now and its problem.
sqlite::Result<json::Value> item_view(sqlite::Connection& conn, const RequestItem& item, std::string_view scope_id,
                                      const std::optional<std::string>& favourite_id) {
  // Two layers: the result fails on a database error, while an empty optional inside it means the
  // object is gone, which is an ordinary answer here.
  auto snapshot = read_object_snapshot(conn, item.id);
  if (!snapshot) {
    return std::unexpected(std::move(snapshot.error()));
  }
  // Has to run before the object is moved into the JSON below, since it reads the same snapshot. A
  // missing object is passed as a null pointer.
  auto problem = check_cleanup_item(conn, item, *snapshot ? &**snapshot : nullptr, scope_id, favourite_id);
  if (!problem) {
    return std::unexpected(std::move(problem.error()));
  }
  json::Object out;
  out.reserve(5);
  out.push_back("id", json::Value(item.id));
  out.push_back("title_at_request", json::Value(item.title));
  out.push_back("version", json::Value(item.version));
  out.push_back("object",
                *snapshot ? objects::object_to_json(std::move((*snapshot)->object)) : json::Value(nullptr));
  out.push_back("problem", *problem ? json::Value(std::move(**problem)) : json::Value(nullptr));
  return json::Value(std::move(out));
}

// One CleanupRequestView.
sqlite::Result<json::Value> request_view(sqlite::Connection& conn, std::string_view id,
                                         const CleanupRequest& request,
                                         const std::optional<std::string>& favourite_id) {
  // Items past the cap are not even looked up, so a request with 25 items costs 20 snapshots and
  // 20 checks.
  const std::size_t shown = std::min(request.items.size(), kListedItemsPerRequest);
  json::Array items;
  items.reserve(shown);
  for (std::size_t i = 0; i < shown; ++i) {
    auto view = item_view(conn, request.items[i], request.scope_id, favourite_id);
    if (!view) {
      return std::unexpected(std::move(view.error()));
    }
    items.push_back(std::move(*view));
  }
  json::Object out;
  out.reserve(7);
  out.push_back("id", json::Value(id));
  out.push_back("client", json::Value(request.client));
  out.push_back("reason", json::Value(request.reason));
  out.push_back("scope_id", json::Value(request.scope_id));
  out.push_back("created_at", json::Value(request.created_at));
  out.push_back("expires_at", json::Value(request.expires_at));
  out.push_back("items", json::Value(std::move(items)));
  return json::Value(std::move(out));
}

// The JSON value of one audit column as read; NULL reads as null.
template <class T>
json::Value column_value(T&& value) {
  return json::Value(std::forward<T>(value));
}
// Chosen over the general template for an rvalue optional, being the more specialised of the two.
// An optional passed as an lvalue would go to the other one, so callers have to move it in.
template <class T>
json::Value column_value(std::optional<T>&& value) {
  return value ? json::Value(std::move(*value)) : json::Value(nullptr);
}

// A read transaction shared by the reads between two closures, so that their
// many small statements take the file's lock once instead of one by one. It
// stays shut while the caller holds a transaction of its own.
class ReadSpan {
 public:
  explicit ReadSpan(sqlite::Connection& conn) : conn_(conn) {}

  // Can be called before every read: it does nothing while the span is open.
  sqlite::Result<void> open() {
    if (open_ || conn_.in_transaction()) {
      return {};
    }
    auto begun = sqlite::Transaction::begin(conn_);
    if (!begun) {
      return std::unexpected(std::move(begun.error()));
    }
    open_.emplace(std::move(*begun));
    return {};
  }

  sqlite::Result<void> close() {
    if (!open_) {
      return {};
    }
    // The span wrote nothing itself, so the commit serves to end the shared read and give up its
    // lock.
    auto done = open_->commit();
    // Emptied whatever the commit answered, so that a later open() starts a new transaction
    // instead of taking the old one for open.
    open_.reset();
    return done;
  }

 private:
  sqlite::Connection& conn_;
  std::optional<sqlite::Transaction> open_;
};

// One CleanupAuditEntry from a row of kAuditRows; the first column that does
// not read as its kind fails it. Stored items that are not JSON read as null.
sqlite::Result<json::Value> audit_entry(const sqlite::Row& row) {
  json::Object out;
  out.reserve(10);
  std::optional<sqlite::Error> failed;
  // Once a column has failed, later calls return without reading, so the first error is the one
  // reported and the half-built object is dropped.
  auto put = [&](std::string_view key, auto read) {
    if (failed) {
      return;
    }
    auto value = read();
    if (!value) {
      failed = std::move(value.error());
      return;
    }
    out.push_back(std::string(key), column_value(std::move(*value)));
  };
  // The numbers are positions in the SELECT list of kAuditRows; a column inserted there shifts the
  // ones after it. Columns 4 and 9 use the optional getters because NULL is a normal value for
  // them.
  put("id", [&] { return row.get_int(0); });
  put("at", [&] { return row.get_int(1); });
  put("event", [&] { return row.get_text(2); });
  put("request_id", [&] { return row.get_text(3); });
  put("operation_id", [&] { return row.get_opt_text(4); });
  put("client", [&] { return row.get_text(5); });
  put("reason", [&] { return row.get_text(6); });
  // The return type is spelled out because the error and the value come from different return
  // statements. A column that is not text fails the entry, whereas text that does not parse only
  // turns into null.
  put("items", [&]() -> sqlite::Result<json::Value> {
    auto text = row.get_text(7);
    if (!text) {
      return std::unexpected(std::move(text.error()));
    }
    auto parsed = json::parse(*text);
    return parsed ? std::move(*parsed) : json::Value(nullptr);
  });
  put("outcome", [&] { return row.get_text(8); });
  put("undo_until", [&] { return row.get_opt_int(9); });
  if (failed) {
    return std::unexpected(std::move(*failed));
  }
  return json::Value(std::move(out));
}

// The guard is a temporary, so the session lock is released at the end of this statement and the
// caller keeps a plain copy.
std::string copy_session_id(app::McpCleanupState& cleanup) { return *cleanup.session.lock(); }

// Hands the list over to the answer whole: the objects' texts are moved, not
// copied.
void answer_list(app::Request& req, app::CommandResult<json::Value>&& result) {
  if (!result) {
    req.responder->respond(std::unexpected(std::move(result.error())));
    return;
  }
  req.responder->respond(std::move(*result));
}

void invoke_mcp_cleanup_list(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  app::McpCleanupState* cleanup = nullptr;
  if (!d.state("state", state) || !d.state("session", cleanup)) {
    return d.reject();
  }
  answer_list(req, mcp_cleanup_list(*state, *cleanup));
}

void invoke_mcp_cleanup_reject(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  app::McpCleanupState* cleanup = nullptr;
  std::string request_id;
  if (!d.state("state", state) || !d.state("session", cleanup) || !d.arg("requestId", request_id)) {
    return d.reject();
  }
  app::answer(req, mcp_cleanup_reject(*state, *cleanup, request_id));
}

void invoke_mcp_cleanup_audit(app::AppHandle& app, app::Request& req) {
  app::Decoder d(app, req);
  app::AppState* state = nullptr;
  std::optional<std::uint32_t> limit;
  if (!d.state("state", state) || !d.arg("limit", limit)) {
    return d.reject();
  }
  answer_list(req, mcp_cleanup_audit(*state, limit));
}

}  // namespace

app::CommandResult<json::Value> mcp_cleanup_list(app::AppState& state, app::McpCleanupState& cleanup) {
  auto db = state.db.lock();
  sqlite::Connection& conn = **db;
  const std::string session_id = copy_session_id(cleanup);
  // Done ahead of the read span, so that any creation of tables stays outside the shared read
  // transaction.
  if (auto ensured = ensure_cleanup_tables(conn); !ensured) {
    return db_error<json::Value>(std::move(ensured.error()));
  }
  ReadSpan reading(conn);
  if (auto opened = reading.open(); !opened) {
    return db_error<json::Value>(std::move(opened.error()));
  }
  // All ids are collected before the loop starts, so no cursor is open on the table while closures
  // update it.
  auto ids = conn.query_map(kPendingIds, {}, [](const sqlite::Row& row) { return row.get_text(0); });
  if (!ids) {
    return db_error<json::Value>(std::move(ids.error()));
  }
  // Looked up once, as the value is the same for every request in this list.
  auto favourite = current_favourite_id(conn, session_id);
  if (!favourite) {
    return db_error<json::Value>(std::move(favourite.error()));
  }
  json::Array views;
  for (const auto& id : *ids) {
    // Reopens the span if the previous round closed a request; otherwise it has no effect.
    if (auto opened = reading.open(); !opened) {
      return db_error<json::Value>(std::move(opened.error()));
    }
    auto request = load_cleanup_request(conn, id);
    // Only a value of the wrong type is tied to this one row, so the others can still be listed.
    // Every other error ends the command.
    if (!request && request.error().kind == sqlite::Error::Kind::InvalidColumnType) {
      std::fputs(fmt::format("MCP cleanup request skipped: {}: {}\n", id, request.error().to_string()).c_str(),
                 stderr);
      continue;
    }
    if (!request) {
      return db_error<json::Value>(std::move(request.error()));
    }
    if (!*request) {
      continue;
    }
    const CleanupRequest& found = **request;
    std::optional<std::string_view> closing;
    // The session is tested first, so a request that is both from an earlier session and out of
    // time gets the earlier-session detail. Expiry includes the exact moment: with `expires_at`
    // 900000, a request is still listed at 899999 and closed at 900000.
    if (found.session_id != session_id) {
      closing = kEarlierSessionDetail;
    } else if (mcp_cleanup::now_ms() >= found.expires_at) {
      closing = kExpiredDetail;
    }
    if (closing) {
      // Each closure commits by itself, so the reads before it end first.
      if (auto ended = reading.close(); !ended) {
        return db_error<json::Value>(std::move(ended.error()));
      }
      if (auto closed = decide_cleanup_request(conn, id, found, "expired", *closing); !closed) {
        return db_error<json::Value>(std::move(closed.error()));
      }
      continue;
    }
    auto view = request_view(conn, id, found, *favourite);
    if (!view) {
      return db_error<json::Value>(std::move(view.error()));
    }
    views.push_back(std::move(*view));
  }
  // Does nothing when the last request was closed, since the span was already shut for that.
  if (auto ended = reading.close(); !ended) {
    return db_error<json::Value>(std::move(ended.error()));
  }
  return json::Value(std::move(views));
}

app::CommandResult<void> mcp_cleanup_reject(app::AppState& state, app::McpCleanupState& cleanup,
                                            std::string_view request_id) {
  auto db = state.db.lock();
  sqlite::Connection& conn = **db;
  const std::string session_id = copy_session_id(cleanup);
  if (auto ensured = ensure_cleanup_tables(conn); !ensured) {
    return db_error<void>(std::move(ensured.error()));
  }
  auto request = load_cleanup_request(conn, request_id);
  if (!request) {
    return db_error<void>(std::move(request.error()));
  }
  if (!*request) {
    return std::unexpected("request not found");
  }
  // Tested before the status, so a request of another session gets this answer even when it was
  // applied.
  if ((*request)->session_id != session_id) {
    return std::unexpected("this request belongs to an earlier session");
  }
  // The one finished status that is an error: the notes have already moved, and a silent success
  // would suggest that the reject had stopped them.
  if ((*request)->status == "applied") {
    return std::unexpected(std::string(kAlreadyAppliedText));
  }
  // Other finished statuses need no test here, because the update only matches pending rows and
  // otherwise reports success. `expires_at` is not consulted either: a request past it that is
  // still pending is recorded as rejected.
  return app::as_text(decide_cleanup_request(conn, request_id, **request, "rejected", kRejectedDetail));
}

app::CommandResult<json::Value> mcp_cleanup_audit(app::AppState& state, std::optional<std::uint32_t> limit) {
  auto db = state.db.lock();
  sqlite::Connection& conn = **db;
  if (auto ensured = ensure_cleanup_tables(conn); !ensured) {
    return db_error<json::Value>(std::move(ensured.error()));
  }
  // No limit gives 100 and 9999 gives 500. A limit of 0 leaves just the "applied" rows whose undo
  // window is open.
  const std::uint32_t rows = limit ? std::min(*limit, kMaxAuditRows) : kDefaultAuditRows;
  auto entries = conn.query_map(kAuditRows, {static_cast<std::int64_t>(rows), mcp_cleanup::now_ms()}, audit_entry);
  if (!entries) {
    return db_error<json::Value>(std::move(entries.error()));
  }
  return json::Value(std::move(*entries));
}

std::span<const app::CommandEntry> mcp_cleanup_commands() {
  using K = app::CommandKind;
  static constexpr app::CommandEntry kEntries[] = {
      {"mcp_cleanup_list", K::Sync, &invoke_mcp_cleanup_list},
      {"mcp_cleanup_reject", K::Sync, &invoke_mcp_cleanup_reject},
      {"mcp_cleanup_audit", K::Sync, &invoke_mcp_cleanup_audit},
  };
  return kEntries;
}

}  // namespace corvane::mcp
