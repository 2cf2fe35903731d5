// Bounding every wait of one long write on a connection of its own to the
// workspace file, so that the workspace connection keeps reading meanwhile.
#pragma once

#include <chrono>
#include <memory>

#include "common/sqlite.h"

namespace corvane::db {

// Readies `conn` for one long write and keeps its waits for other
// connections within one budget (not per statement); once that is spent the
// waiting statement answers SQLite's "database is locked".
//
// start() first waits, holding no lock between its tries, until no other
// connection holds the file (a reader inside a transaction, say): a wait
// inside SQLite for the write would hold the lock that keeps new readers out,
// so the workspace connection could not read meanwhile. While the WriteWait
// lives, a statement that meets a busy file waits until the same deadline.
// The write's pages stay in memory until COMMIT (no spill in mid-write, which
// would lock readers out early).
//
// REQUIRES: no transaction is open on `conn` and nothing else uses it while
// the WriteWait lives; `conn` outlives it. Afterwards `conn` has no busy
// handler.
class WriteWait {
 public:
  using Clock = std::chrono::steady_clock;

  // Errors: the first statement's error, or "database is locked" when the
  // file stayed held for `wait_ms`.
  static sqlite::Result<WriteWait> start(sqlite::Connection& conn, int wait_ms);

  WriteWait(WriteWait&& other) noexcept;
  WriteWait& operator=(WriteWait&&) = delete;
  WriteWait(const WriteWait&) = delete;
  ~WriteWait();

 private:
  WriteWait(sqlite::Connection* conn, std::unique_ptr<Clock::time_point> deadline)
      : conn_(conn), deadline_(std::move(deadline)) {}
  sqlite::Connection* conn_ = nullptr;  // null once moved from
  // Where SQLite's busy handler reads it; it does not move with the object.
  std::unique_ptr<Clock::time_point> deadline_;
};

}  // namespace corvane::db
