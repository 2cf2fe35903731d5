// The MCP server's side of the write queue: it checks that the application is
// running, queues one write request for the application's poller and waits
// for the answer, withdrawing the request when the wait ends.
//
// Each step runs in its own short statement on the server's connection; no
// transaction stays open across the wait, so the poller can apply meanwhile.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "common/sqlite.h"

namespace corvane::mcp_server {

// A session row older than this means the application is not running.
inline constexpr std::int64_t kSessionFreshMs = 25000;
// How long a queued request lives (its `expires_at` is now + this).
inline constexpr std::int64_t kWriteLifetimeMs = 30000;
inline constexpr std::chrono::milliseconds kAnswerPollInterval{100};

inline constexpr std::string_view kNotRunningText = "Corvane is not running. Open Corvane and try again.";
inline constexpr std::string_view kNotAppliedText = "Corvane did not apply the change in time; nothing was changed.";

struct WriteWait {
  // Time from the INSERT to the withdraw. The program uses the request's
  // lifetime; tests shorten it.
  std::chrono::milliseconds deadline{kWriteLifetimeMs};
  std::chrono::milliseconds poll{kAnswerPollInterval};
  // Called with each new row's id once it is inserted (tests observe it).
  std::function<void(std::string_view id)> on_queued;
};

// The application's answer to a queued write: the `response` column's JSON
// text as the poller wrote it ({"historyId":…,"id":…} or {"error":…}).
struct WriteAnswer {
  std::string response;
};

// Whether `mcp_write_session` holds a row whose heartbeat is under
// kSessionFreshMs old. A missing table reads as not running.
sqlite::Result<bool> application_running(sqlite::Connection& conn);

// Queues `request_json` (one write Request, compact JSON) as a row with a
// fresh v4 id, `durable` 0 and `expires_at` now + kWriteLifetimeMs, and polls
// its `response` every `wait.poll` (sooner when the workspace's files change,
// which is how the answer arrives). At the deadline the row is withdrawn with
// "DELETE FROM mcp_write_requests WHERE id = ?1 AND response IS NULL": when
// that deletes it, the answer is the error kNotAppliedText (nothing can apply
// it any more); otherwise the poller answered first and that answer is read.
// Errors: kNotRunningText before anything is written when the application is
// not running; a database error's display text.
std::expected<WriteAnswer, std::string> queue_write(sqlite::Connection& conn, std::string_view request_json,
                                                    const WriteWait& wait = {});

}  // namespace corvane::mcp_server
