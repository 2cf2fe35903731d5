#include "mcp_server/write_client.h"

#include <poll.h>
#include <sqlite3.h>
#include <sys/inotify.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "common/clock.h"
#include "common/unique_fd.h"
#include "common/uuid.h"

namespace corvane::mcp_server {
namespace {

// A withdraw that meets the application's write lock waits the connection's
// busy time-out and tries again this many times in all. It may not give up
// lightly: until the DELETE runs, the application can still apply the request.
constexpr int kWithdrawAttempts = 6;

// Looks prompted by changes to the workspace's files keep at least this far
// apart, so a burst of other writes costs a few reads, not a busy loop.
constexpr std::chrono::milliseconds kMinChangeLookGap{2};

// Wakes the wait when the workspace's files change (the application's
// answer is a write to them), so an answer is seen when it lands instead of
// at the next point of the grid. Without inotify it only sleeps: the grid
// alone still finds every answer.
class ChangeWatch {
 public:
  explicit ChangeWatch(sqlite::Connection& conn) {
    const char* file = sqlite3_db_filename(conn.handle(), "main");
    if (file == nullptr || *file == '\0') {
      return;
    }
    const std::filesystem::path path(file);
    prefix_ = path.filename().string();
    fd_ = common::UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd_.ok()) {
      return;
    }
    const std::string folder = path.parent_path().empty() ? std::string(".") : path.parent_path().string();
    if (::inotify_add_watch(fd_.get(), folder.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_TO) < 0) {
      fd_ = common::UniqueFd();
    }
  }

  // Sleeps until `until` or a change of the workspace file, its journal or
  // its WAL, whichever comes first; true for a change.
  bool wait_until(std::chrono::steady_clock::time_point until) {
    if (!fd_.ok()) {
      std::this_thread::sleep_until(until);
      return false;
    }
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        return false;
      }
      pollfd entry{fd_.get(), POLLIN, 0};
      const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno != EINTR) {
        std::this_thread::sleep_until(until);
        return false;
      }
      if (ready > 0 && drain_workspace_events()) {
        return true;
      }
    }
  }

 private:
  // Reads every pending event; true when one names a workspace file.
  bool drain_workspace_events() {
    bool relevant = false;
    alignas(inotify_event) std::array<char, 4096> buffer{};
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
      if (n <= 0) {
        return relevant;
      }
      for (ssize_t at = 0; at < n;) {
        inotify_event event;
        std::memcpy(&event, buffer.data() + at, sizeof event);
        const std::string_view name(buffer.data() + at + sizeof event, ::strnlen(buffer.data() + at + sizeof event, event.len));
        relevant = relevant || name.starts_with(prefix_);
        at += static_cast<ssize_t>(sizeof event + event.len);
      }
    }
  }

  common::UniqueFd fd_;
  std::string prefix_;
};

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
  // the later ones back; points a slow look overran are skipped. A change of
  // the workspace's files brings a look forward.
  const auto poll = std::max(wait.poll, std::chrono::milliseconds{1});
  ChangeWatch changes(conn);
  auto last_look = queued_at;
  for (auto grid = queued_at + poll;;) {
    if (const auto now = std::chrono::steady_clock::now(); grid < now) {
      grid += ((now - grid) / poll + 1) * poll;
    }
    const auto next = std::min(grid, deadline);
    const bool changed = changes.wait_until(next);
    if (changed) {
      std::this_thread::sleep_until(last_look + kMinChangeLookGap);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      break;
    }
    if (!changed) {
      grid += poll;
    }
    last_look = std::chrono::steady_clock::now();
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
