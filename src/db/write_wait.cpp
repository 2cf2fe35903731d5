#include "db/write_wait.h"

#include <sqlite3.h>

#include <algorithm>
#include <thread>
#include <utility>

namespace corvane::db {

namespace {

using Clock = WriteWait::Clock;

// How long one wait lasts before the lock is tried again.
constexpr auto kWaitStep = std::chrono::milliseconds(10);

// Sleeps one step, or what is left until `deadline`; false once it has passed.
bool wait_step(Clock::time_point deadline) {
  const auto now = Clock::now();
  if (now >= deadline) {
    return false;
  }
  std::this_thread::sleep_for(std::min<Clock::duration>(kWaitStep, deadline - now));
  return true;
}

// SQLite's busy handler: waits on until the shared deadline.
int wait_until_deadline(void* deadline, int /*tries*/) {
  return wait_step(*static_cast<const Clock::time_point*>(deadline)) ? 1 : 0;
}

bool busy(const sqlite::Error& e) {
  return e.kind == sqlite::Error::Kind::Sqlite && (e.code & 0xff) == SQLITE_BUSY;
}

}  // namespace

sqlite::Result<WriteWait> WriteWait::start(sqlite::Connection& conn, int wait_ms) {
  auto deadline = std::make_unique<Clock::time_point>(Clock::now() + std::chrono::milliseconds(wait_ms));
  if (auto r = conn.execute_batch("PRAGMA cache_spill = OFF;"); !r) {
    return std::unexpected(r.error());
  }
  // Each try fails at once and lets go of every lock it took, so the sleeps
  // between tries keep nobody out.
  conn.set_busy_timeout(0);
  for (;;) {
    auto free = conn.execute_batch("BEGIN EXCLUSIVE;");
    if (free) {
      if (auto r = conn.execute_batch("ROLLBACK;"); !r) {
        return std::unexpected(r.error());
      }
      break;
    }
    if (!busy(free.error()) || !wait_step(*deadline)) {
      return std::unexpected(free.error());
    }
  }
  // A reader that came back in between is waited for within what is left.
  sqlite3_busy_handler(conn.handle(), wait_until_deadline, deadline.get());
  return WriteWait(&conn, std::move(deadline));
}

WriteWait::WriteWait(WriteWait&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)), deadline_(std::move(other.deadline_)) {}

WriteWait::~WriteWait() {
  if (conn_ != nullptr) {
    sqlite3_busy_handler(conn_->handle(), nullptr, nullptr);
  }
}

}  // namespace corvane::db
