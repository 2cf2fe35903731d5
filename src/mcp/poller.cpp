#include "mcp/poller.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include <cstdio>
#include <utility>

#include "app/app_handle.h"
#include "app/states.h"
#include "db/database.h"
#include "mcp/cleanup_tables.h"
#include "mcp/session.h"
#include "mcp/write_queue.h"

namespace corvane::mcp {

sqlite::Result<void> write_mcp_heartbeat(sqlite::Connection& conn, std::string_view session_id, std::int64_t now_ms) {
  if (auto r = ensure_cleanup_tables(conn); !r) {
    return r;
  }
  // The guard rolls back on every early return, also after a failed COMMIT.
  auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Mode::Immediate);
  if (!tx) {
    return std::unexpected(tx.error());
  }
  // A new session starts without the favourite of the old one.
  auto favourite = current_favourite_id(conn, session_id);
  if (!favourite) {
    return std::unexpected(favourite.error());
  }
  if (auto r = upsert_cleanup_session(conn, session_id, *favourite); !r) {
    return r;
  }
  auto written = conn.execute(
      "INSERT INTO mcp_write_session VALUES (1, ?1, ?2)\n"
      "ON CONFLICT(id) DO UPDATE SET session_id = excluded.session_id, heartbeat_at = excluded.heartbeat_at",
      {session_id, now_ms});
  if (!written) {
    return std::unexpected(written.error());
  }
  return tx->commit();
}

namespace {

bool heartbeat_due(const PollerMemory& memory, const std::string& session,
                   std::chrono::steady_clock::time_point monotonic_now) {
  return !(memory.last_session && *memory.last_session == session && memory.last_heartbeat &&
           monotonic_now - *memory.last_heartbeat < kHeartbeatInterval);
}

}  // namespace

void run_poller_cycle(app::AppHandle& app, PollerMemory& memory, std::chrono::steady_clock::time_point monotonic_now,
                      EventSink* sink) {
  auto* state = app.try_state<app::AppState>();
  auto* cleanup = app.try_state<app::McpCleanupState>();
  if (state == nullptr || cleanup == nullptr) {
    return;
  }
  sqlite::Result<std::vector<WriteEvent>> pass;
  {
    // A lock left poisoned by a failed command is taken all the same.
    auto db = state->db.lock();
    const std::int64_t now = mcp_cleanup::now_ms();
    const std::string session = *cleanup->session.lock();
    // A failed heartbeat is not reported: it is due again next cycle. So it
    // does not wait for a busy file either: waiting, it would hold this lock
    // and the lock that keeps new readers out of the file for the whole busy
    // time-out, every cycle, while another program keeps a read open.
    if (heartbeat_due(memory, session, monotonic_now)) {
      (*db)->set_busy_timeout(0);
      const bool written = write_mcp_heartbeat(**db, session, now).has_value();
      (*db)->set_busy_timeout(db::kWorkspaceBusyTimeoutMs);
      if (written) {
        memory.last_session = session;
        memory.last_heartbeat = monotonic_now;
      }
    }
    pass = process_mcp_write_queue(**db, now);
  }
  if (!pass) {
    std::fputs(fmt::format("MCP write queue: {}\n", pass.error().to_string()).c_str(), stderr);
    return;
  }
  if (!pass->empty() && sink != nullptr) {
    sink->emit_mcp_writes();
  }
}

WritePoller::WritePoller(app::AppHandle& app) : app_(app) {}

WritePoller::~WritePoller() { stop(); }

void WritePoller::start() {
  std::lock_guard lock(mutex_);
  if (thread_.joinable() || stopping_) {
    return;
  }
  thread_ = std::thread([this] { loop(); });
}

void WritePoller::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
    thread_.join();
  }
}

void WritePoller::loop() {
  PollerMemory memory;
  std::unique_lock lock(mutex_);
  do {
    lock.unlock();
    // Without the states the setup step registers there is nothing to serve.
    if (app_.try_state<app::AppState>() == nullptr || app_.try_state<app::McpCleanupState>() == nullptr) {
      return;
    }
    run_poller_cycle(app_, memory, std::chrono::steady_clock::now(), app_.try_state<EventSink>());
    lock.lock();
  } while (!wake_.wait_for(lock, kPollInterval, [this] { return stopping_; }));
}

}  // namespace corvane::mcp
