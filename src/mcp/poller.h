// The MCP write-queue poller: a thread that, every 400 ms, refreshes the
// session heartbeat when due, runs one queue pass and tells the page when
// writes were applied.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/sqlite.h"

namespace corvane::app {
class AppHandle;
}

namespace corvane::mcp {

// Where the poller's "corvane-mcp-writes" goes: the shell registers one with
// the application handle; tests record. Any thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit_mcp_writes() = 0;
};

inline constexpr std::chrono::milliseconds kPollInterval{400};
inline constexpr std::chrono::seconds kHeartbeatInterval{5};

// Writes both session rows (mcp_cleanup_session keeping its favourite for the
// same session, mcp_write_session with `now_ms`) in one BEGIN IMMEDIATE.
sqlite::Result<void> write_mcp_heartbeat(sqlite::Connection& conn, std::string_view session_id, std::int64_t now_ms);

// The poller's memory between cycles.
struct PollerMemory {
  std::optional<std::string> last_session;
  std::optional<std::chrono::steady_clock::time_point> last_heartbeat;
};

// One cycle: locks AppState, heartbeats when due, runs one pass, unlocks, then
// emits through `sink` when the pass applied a write, or prints
// "MCP write queue: {error}" when it failed. `monotonic_now` is the steady
// clock reading the cycle uses (tests pass their own); it is also the instant
// remembered for a heartbeat that succeeded. A failed heartbeat is not
// reported and is due again next cycle. Does nothing when AppState or
// McpCleanupState is not registered. Any thread, one cycle at a time per memory.
void run_poller_cycle(app::AppHandle& app, PollerMemory& memory, std::chrono::steady_clock::time_point monotonic_now,
                      EventSink* sink);

// The thread, held as a managed state. start() runs the first cycle at once
// (even when stop() follows at once) and then one every 400 ms, each looking
// up the EventSink registered with the handle; the thread ends when AppState
// or McpCleanupState is missing. stop() wakes the pause, lets a cycle in
// progress finish and joins; a stopped poller does not start again. start()
// throws std::system_error when the thread cannot be created. The destructor
// stops. start() and stop() are called from one thread (the main thread).
class WritePoller {
 public:
  explicit WritePoller(app::AppHandle& app);
  ~WritePoller();
  WritePoller(const WritePoller&) = delete;
  WritePoller& operator=(const WritePoller&) = delete;

  void start();
  void stop();

 private:
  void loop();

  app::AppHandle& app_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace corvane::mcp
