#include "mcp/write_queue.h"

#include <fmt/format.h>

#include <cstdio>
#include <optional>
#include <utility>

#include "common/json.h"
#include "mcp/cleanup_tables.h"
#include "mcp/settings.h"
#include "mcp/write_apply.h"

namespace corvane::mcp {

const char* const kWriteExpiredText =
    "Queued MCP write expired before Corvane could process it. Prepare the change again.";

namespace {

// One waiting row as the pass read it. A row whose columns cannot be read as
// the protocol says is still answered: `read_error` then holds the reason.
struct WaitingRow {
  std::int64_t rowid = 0;
  std::string id;
  std::string request;
  bool durable = false;
  std::optional<std::string> read_error;
};

// Reads one selected row; a column of the wrong storage class becomes the
// row's read error, the first one in column order. An unreadable `durable`
// counts as not durable.
sqlite::Result<WaitingRow> read_waiting_row(const sqlite::Row& row) {
  WaitingRow out;
  auto rowid = row.get_int(3);
  if (!rowid) {
    return std::unexpected(rowid.error());
  }
  out.rowid = *rowid;
  auto note = [&out](const sqlite::Error& e) {
    if (!out.read_error) {
      out.read_error = e.to_string();
    }
  };
  if (auto id = row.get_text(0)) {
    out.id = std::move(*id);
  } else {
    note(id.error());
  }
  if (auto request = row.get_text(1)) {
    out.request = std::move(*request);
  } else {
    note(request.error());
  }
  if (auto durable = row.get_int(2)) {
    out.durable = *durable != 0;
  } else {
    note(durable.error());
  }
  return out;
}

std::string failed_response(const std::string& text) {
  return json::write(json::Value(json::Object{{"error", json::Value(text)}}));
}

// What one pass reads once and uses for each of its requests. Within the
// pass's transaction the settings cannot change.
struct PassContext {
  explicit PassContext(sqlite::Result<McpSettings> read) : settings(std::move(read)) {}

  sqlite::Result<McpSettings> settings;
  WriteStatements writes;
  HeldStatement savepoint{"SAVEPOINT mcp_write"};
  HeldStatement release{"RELEASE mcp_write"};
  HeldStatement insert_event{"INSERT INTO mcp_write_events (payload) VALUES (?1)"};
  HeldStatement answer{"UPDATE mcp_write_requests SET response = ?2 WHERE rowid = ?1"};
};

sqlite::Result<void> run_held(sqlite::Connection& conn, HeldStatement& held, sqlite::Params params = {}) {
  auto stmt = held.get(conn);
  if (!stmt) {
    return std::unexpected(stmt.error());
  }
  if (auto b = (*stmt)->bind(params); !b) {
    return b;
  }
  if (auto r = (*stmt)->execute(); !r) {
    return std::unexpected(r.error());
  }
  return {};
}

// Runs a statement that a pass runs once, outside the statement cache.
sqlite::Result<void> run_once(sqlite::Connection& conn, std::string_view sql, sqlite::Params params) {
  HeldStatement once(sql);
  return run_held(conn, once, params);
}

std::expected<AppliedWrite, std::string> read_and_apply(sqlite::Connection& conn, PassContext& pass,
                                                        const WaitingRow& row) {
  if (row.read_error) {
    return std::unexpected(*row.read_error);
  }
  auto request = parse_mcp_write_request(row.request);
  if (!request) {
    return std::unexpected(std::move(request.error()));
  }
  return apply_mcp_write(conn, std::move(*request), pass.settings, pass.writes);
}

// Applies and answers one row inside its own savepoint. A failed request is
// answered and is not an error; a database error ends the pass.
sqlite::Result<void> handle_row(sqlite::Connection& conn, PassContext& pass, std::int64_t now_ms,
                                const WaitingRow& row, std::vector<WriteEvent>& events) {
  if (auto r = run_held(conn, pass.savepoint); !r) {
    return r;
  }
  std::string response;
  auto applied = read_and_apply(conn, pass, row);
  if (applied) {
    if (auto r = run_held(conn, pass.insert_event, {write_event_json(applied->event)}); !r) {
      return r;
    }
    response = applied->response_json();
    events.push_back(std::move(applied->event));
  } else {
    if (auto r = conn.execute("ROLLBACK TO mcp_write"); !r) {
      return std::unexpected(r.error());
    }
    if (row.durable) {
      auto audited = conn.execute(
          "INSERT INTO mcp_cleanup_audit (at, event, request_id, client, reason, items, outcome)\n"
          "VALUES (?1, 'write_failed', ?2, '', '', '[]', ?3)",
          {now_ms, row.id, applied.error()});
      if (!audited) {
        return std::unexpected(audited.error());
      }
    }
    response = failed_response(applied.error());
  }
  if (auto r = run_held(conn, pass.release); !r) {
    return r;
  }
  // By rowid: a row whose id could not be read is answered all the same.
  return run_held(conn, pass.answer, {row.rowid, std::move(response)});
}

sqlite::Result<void> retire_old_rows(sqlite::Connection& conn, std::int64_t now_ms) {
  if (auto r = run_once(
          conn,
          "DELETE FROM mcp_write_requests WHERE durable = 0 AND expires_at <= ?1 AND response IS NULL",
          {now_ms});
      !r) {
    return r;
  }
  if (auto r = ensure_cleanup_tables(conn); !r) {
    return r;
  }
  if (auto r = run_once(
          conn,
          "INSERT INTO mcp_cleanup_audit (at, event, request_id, client, reason, items, outcome)\n"
          "SELECT ?1, 'write_failed', id, '', '', '[]', ?2 FROM mcp_write_requests\n"
          "WHERE durable = 1 AND expires_at <= ?1 AND response IS NULL",
          {now_ms, kWriteExpiredText});
      !r) {
    return r;
  }
  if (auto r = run_once(
          conn,
          "UPDATE mcp_write_requests SET response = json_object('error', ?2)\n"
          "WHERE durable = 1 AND expires_at <= ?1 AND response IS NULL",
          {now_ms, kWriteExpiredText});
      !r) {
    return r;
  }
  if (auto r = run_once(
          conn,
          "DELETE FROM mcp_write_requests WHERE expires_at < ?1 - CASE durable WHEN 1 THEN 604800000 ELSE 60000 END\n"
          "AND response IS NOT NULL",
          {now_ms});
      !r) {
    return r;
  }
  return {};
}

}  // namespace

sqlite::Result<std::vector<WriteEvent>> process_mcp_write_queue(sqlite::Connection& conn, std::int64_t now_ms) {
  auto work = conn.query_row(
      "SELECT EXISTS(SELECT 1 FROM mcp_write_requests WHERE response IS NULL\n"
      "OR expires_at < ?1 - CASE durable WHEN 1 THEN 604800000 ELSE 60000 END)",
      {now_ms}, [](const sqlite::Row& row) { return row.get_int(0); });
  if (!work) {
    return std::unexpected(work.error());
  }
  if (*work == 0) {
    return std::vector<WriteEvent>{};
  }
  // The guard rolls the whole pass back on every early return.
  auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Mode::Immediate);
  if (!tx) {
    return std::unexpected(tx.error());
  }
  if (auto r = retire_old_rows(conn, now_ms); !r) {
    return std::unexpected(r.error());
  }
  // Every row is read before the first is handled: the apply uses the same
  // connection and its statement cache.
  auto rows = conn.query_map(
      "SELECT id, request, durable, rowid FROM mcp_write_requests WHERE response IS NULL ORDER BY rowid LIMIT 20",
      {}, read_waiting_row);
  if (!rows) {
    return std::unexpected(rows.error());
  }
  std::vector<WriteEvent> events;
  {
    // The held statements are finalised before the commit.
    PassContext pass(read_mcp_settings(conn));
    for (const auto& row : *rows) {
      if (auto r = handle_row(conn, pass, now_ms, row, events); !r) {
        return std::unexpected(r.error());
      }
    }
  }
  if (auto r = tx->commit(); !r) {
    return std::unexpected(r.error());
  }
  return events;
}

std::expected<std::vector<WriteEvent>, std::string> take_mcp_write_events(sqlite::Connection& conn) {
  auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Mode::Immediate);
  if (!tx) {
    return std::unexpected(tx.error().to_string());
  }
  std::vector<WriteEvent> events;
  std::vector<std::string> dropped;
  {
    auto stmt = conn.prepare_cached("SELECT payload FROM mcp_write_events ORDER BY rowid");
    if (!stmt) {
      return std::unexpected(stmt.error().to_string());
    }
    for (;;) {
      auto has = stmt->step();
      if (!has) {
        return std::unexpected(has.error().to_string());
      }
      if (!*has) {
        break;
      }
      auto payload = stmt->row().get_text(0);
      if (!payload) {
        dropped.push_back(payload.error().to_string());
        continue;
      }
      auto event = parse_write_event(*payload);
      if (!event) {
        dropped.push_back(std::move(event.error()));
        continue;
      }
      events.push_back(std::move(*event));
    }
  }
  if (auto r = conn.execute("DELETE FROM mcp_write_events"); !r) {
    return std::unexpected(r.error().to_string());
  }
  if (auto r = tx->commit(); !r) {
    return std::unexpected(r.error().to_string());
  }
  // Reported once the rows are really gone, so a failed take reports nothing.
  for (const auto& error : dropped) {
    std::fputs(fmt::format("MCP write event dropped: {}\n", error).c_str(), stderr);
  }
  return events;
}

}  // namespace corvane::mcp
