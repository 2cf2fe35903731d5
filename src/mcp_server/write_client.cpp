#include "mcp_server/write_client.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "common/clock.h"
#include "common/uuid.h"

namespace corvane::mcp_server {
namespace {

// A withdraw that meets the application's write lock waits the connection's
// busy time-out and tries again this many times in all. It may not give up
// lightly: until the DELETE runs, the application can still apply the request.
constexpr int kWithdrawAttempts = 6;

// What one look at the row found.
enum class RowState { Waiting, Answered, Gone };

struct Look {
  RowState state = RowState::Waiting;
  std::string response;
};

sqlite::Result<Look> look_at(sqlite::Connection& conn, std::string_view id) {
  auto row = conn.query_optional_row("SELECT response FROM mcp_write_requests WHERE id = ?1", {id},
                                     [](const sqlite::Row& r) { return r.get_opt_text(0); });
  if (!row) {
    return std::unexpected(row.error());
  }
  if (!*row) {
    return Look{RowState::Gone, {}};
  }
  if (!**row) {
    return Look{RowState::Waiting, {}};
  }
  return Look{RowState::Answered, std::move(***row)};
}

bool is_busy(const sqlite::Error& e) {
  return e.kind == sqlite::Error::Kind::Sqlite && ((e.code & 0xff) == SQLITE_BUSY || (e.code & 0xff) == SQLITE_LOCKED);
}

// The end of the wait. Only the DELETE decides: once it has removed the row
// the application can no longer apply it; when it removes nothing, the
// application answered first and its answer stands. Until one look shows
// which, the outcome is unknown and reported as the database error, never as
// "not applied".
std::expected<WriteAnswer, std::string> withdraw(sqlite::Connection& conn, std::string_view id) {
  // The DELETE ran and removed nothing: the row is answered or gone for good.
  bool decided = false;
  for (int attempt = 1;; ++attempt) {
    std::optional<sqlite::Error> failure;
    if (!decided) {
      auto deleted = conn.execute("DELETE FROM mcp_write_requests WHERE id = ?1 AND response IS NULL", {id});
      if (deleted && *deleted > 0) {
        return std::unexpected(std::string(kNotAppliedText));
      }
      if (deleted) {
        decided = true;
      } else {
        failure = std::move(deleted.error());
      }
    }
    auto look = look_at(conn, id);
    if (look && look->state == RowState::Answered) {
      return WriteAnswer{std::move(look->response)};
    }
    if (look && decided) {
      // Gone unanswered (expired, or emptied by a restore): never applied.
      return std::unexpected(std::string(kNotAppliedText));
    }
    if (!failure) {
      failure = std::move(look.error());
    }
    if (!is_busy(*failure) || attempt == kWithdrawAttempts) {
      return std::unexpected(failure->to_string());
    }
  }
}

}  // namespace

sqlite::Result<bool> application_running(sqlite::Connection& conn) {
  auto has_table = conn.query_row(
      "SELECT EXISTS(SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'mcp_write_session')", {},
      [](const sqlite::Row& r) { return r.get_int(0); });
  if (!has_table) {
    return std::unexpected(has_table.error());
  }
  if (*has_table == 0) {
    return false;
  }
  auto fresh = conn.query_row("SELECT EXISTS(SELECT 1 FROM mcp_write_session WHERE id = 1 AND heartbeat_at > ?1)",
                              {common::now_ms() - kSessionFreshMs},
                              [](const sqlite::Row& r) { return r.get_int(0); });
  if (!fresh) {
    return std::unexpected(fresh.error());
  }
  return *fresh != 0;
}

std::expected<WriteAnswer, std::string> queue_write(sqlite::Connection& conn, std::string_view request_json,
                                                    const WriteWait& wait) {
  auto running = application_running(conn);
  if (!running) {
    return std::unexpected(running.error().to_string());
  }
  if (!*running) {
    return std::unexpected(std::string(kNotRunningText));
  }
  const std::string id = common::new_uuid_v4_text();
  auto inserted = conn.execute(
      "INSERT INTO mcp_write_requests (id, expires_at, durable, request, response) VALUES (?1, ?2, 0, ?3, NULL)",
      {id, common::now_ms() + kWriteLifetimeMs, request_json});
  if (!inserted) {
    return std::unexpected(inserted.error().to_string());
  }
  const auto queued_at = std::chrono::steady_clock::now();
  const auto deadline = queued_at + wait.deadline;
  if (wait.on_queued) {
    wait.on_queued(id);
  }
  // The looks keep to a grid from the INSERT, so a slow look does not push
  // the later ones back; points a slow look overran are skipped.
  const auto poll = std::max(wait.poll, std::chrono::milliseconds{1});
  for (auto grid = queued_at;;) {
    grid += poll;
    if (const auto now = std::chrono::steady_clock::now(); grid < now) {
      grid += ((now - grid) / poll + 1) * poll;
    }
    const auto next = std::min(grid, deadline);
    std::this_thread::sleep_until(next);
    if (next >= deadline) {
      break;
    }
    // A failed look (the application holding the file beyond the busy
    // time-out) is not an answer; the next look or the withdraw decides.
    auto look = look_at(conn, id);
    if (look && look->state == RowState::Answered) {
      return WriteAnswer{std::move(look->response)};
    }
    if (look && look->state == RowState::Gone) {
      break;
    }
  }
  return withdraw(conn, id);
}

}  // namespace corvane::mcp_server
