// The poller's cycles on a fake monotonic clock, and its thread's stop.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "../app/command_harness.h"
#include "app/setup.h"
#include "app/states.h"
#include "mcp/poller.h"
#include "mcp/session.h"
#include "queue_fixture.h"

namespace corvane::mcp {
namespace {

using db::testing::exec;
using db::testing::query;
using db::testing::Rows;
using db::testing::scalar;
using testing::create_note;
using testing::update_missing;
using namespace std::chrono_literals;

// Runs poller cycles against a real workspace file and reads their effects through the server's
// connection. The tests before the gate call cycles directly with a chosen steady time, and
// PollerMemory carries what one cycle leaves for the next, so the order of the calls matters. The
// last two tests run the real thread, where a gate inside an SQL trigger, or the handle's
// destruction, fixes the moment of the stop. The sink counts atomically because that thread may
// emit.
class RecordingSink : public EventSink {
 public:
  void emit_mcp_writes() override { ++emitted; }
  std::atomic<int> emitted{0};
};

class PollerTest : public ::testing::Test {
 protected:
  PollerTest() : handle_(corvane::testing::make_handle()) {
    // f_ is declared before handle_ and so outlives it: the connection moved into AppState closes
    // before the folder with the file goes.
    handle_->manage(std::make_shared<app::AppState>(std::move(f_.app)));
    handle_->manage(std::make_shared<app::McpCleanupState>("s1"));
  }
  void cycle(std::chrono::milliseconds since_start) { run_poller_cycle(*handle_, memory_, t0_ + since_start, &sink_); }
  void set_session(const std::string& id) { *handle_->try_state<app::McpCleanupState>()->session.lock() = id; }
  std::string write_session() { return scalar(*f_.server, "SELECT session_id || ' ' || heartbeat_at FROM mcp_write_session"); }
  // Zero cannot be mistaken for a current time, so a later heartbeat shows even within the same
  // millisecond.
  void forget_heartbeat() { exec(*f_.server, "UPDATE mcp_write_session SET heartbeat_at = 0"); }

  testing::QueueFile f_;
  std::unique_ptr<app::AppHandle> handle_;
  PollerMemory memory_;
  RecordingSink sink_;
  const std::chrono::steady_clock::time_point t0_ = std::chrono::steady_clock::time_point{} + 1h;
};

// The interval is counted on the steady time passed in, while heartbeat_at holds wall-clock
// milliseconds. After the write at 0 ms, 4999 ms is too early and 5000 ms is just enough.
TEST_F(PollerTest, HeartbeatsAtOnceAndThenOnceFiveSecondsHavePassed) {
  const std::int64_t before = mcp_cleanup::now_ms();
  cycle(0ms);
  const std::int64_t after = mcp_cleanup::now_ms();
  auto row = query(*f_.server, "SELECT session_id, heartbeat_at FROM mcp_write_session");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0][0], "s1");
  EXPECT_GE(std::stoll(row[0][1]), before);
  EXPECT_LE(std::stoll(row[0][1]), after);
  EXPECT_EQ(scalar(*f_.server, "SELECT session_id FROM mcp_cleanup_session"), "s1");

  forget_heartbeat();
  cycle(400ms);
  cycle(4999ms);
  EXPECT_EQ(write_session(), "s1 0");
  cycle(5000ms);
  EXPECT_NE(write_session(), "s1 0");
}

TEST_F(PollerTest, ANewSessionHeartbeatsAtOnceWithoutTheOldFavourite) {
  cycle(0ms);
  exec(*f_.server, "UPDATE mcp_cleanup_session SET favourite_id = 'fav'");
  cycle(5000ms);
  EXPECT_EQ(scalar(*f_.server, "SELECT favourite_id FROM mcp_cleanup_session"), "fav");

  forget_heartbeat();
  set_session("s2");
  // Only 400 ms have passed since the last heartbeat, so the interval alone would not write here;
  // the changed session does.
  cycle(5400ms);
  EXPECT_EQ(scalar(*f_.server, "SELECT session_id FROM mcp_write_session"), "s2");
  EXPECT_NE(write_session(), "s2 0");
  EXPECT_EQ(query(*f_.server, "SELECT session_id, favourite_id FROM mcp_cleanup_session"), (Rows{{"s2", "NULL"}}));
}

TEST_F(PollerTest, ALockedFileFailsTheHeartbeatSilentlyAndThePassAloud) {
  exec(*f_.server, "BEGIN IMMEDIATE");
  ::testing::internal::CaptureStderr();
  cycle(0ms);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(memory_.last_session);
  exec(*f_.server, "COMMIT");
  EXPECT_EQ(scalar(*f_.server, "SELECT count(*) FROM mcp_write_session"), "0");

  // Retried at the next cycle, 400 ms later.
  cycle(400ms);
  EXPECT_EQ(scalar(*f_.server, "SELECT session_id FROM mcp_write_session"), "s1");

  // Queued before the lock is taken: inside the server's open transaction the row would be
  // uncommitted and the application would see an empty queue. The heartbeat made at 400 ms is
  // still fresh at 800 ms, so the message comes from the pass.
  f_.enqueue("waiting", testing::kNow * 2, 0, create_note(1));
  exec(*f_.server, "BEGIN IMMEDIATE");
  ::testing::internal::CaptureStderr();
  cycle(800ms);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "MCP write queue: database is locked\n");
  exec(*f_.server, "COMMIT");
  EXPECT_EQ(sink_.emitted, 0);
}

TEST_F(PollerTest, EmitsOnlyAfterAPassThatApplied) {
  const std::int64_t later = mcp_cleanup::now_ms() + 3'600'000;
  f_.enqueue("a", later, 0, create_note(1));
  f_.enqueue("b", later, 0, create_note(2));
  cycle(0ms);
  EXPECT_EQ(sink_.emitted, 1);
  EXPECT_EQ(f_.count("mcp_write_events"), "2");

  cycle(400ms);
  // Both requests are answered but apply nothing, so the count stays at 1, the single emission for
  // the two notes applied together.
  f_.enqueue("refused", later, 1, update_missing(3));
  f_.enqueue("expired", 1, 1, create_note(4));
  cycle(800ms);
  EXPECT_EQ(f_.response("refused"), R"({"error":"Object not found."})");
  EXPECT_NE(f_.response("expired"), "NULL");
  EXPECT_EQ(sink_.emitted, 1);
}

// Holds the pass inside its first event insert until released.
struct PassGate {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool released = false;

  static void pause(sqlite3_context* context, int, sqlite3_value**) {
    auto* gate = static_cast<PassGate*>(sqlite3_user_data(context));
    std::unique_lock lock(gate->mutex);
    gate->entered = true;
    gate->changed.notify_all();
    // The wait gives up the mutex so that the test can set released. The flag stays set, so the
    // second and third inserts go straight through.
    gate->changed.wait(lock, [gate] { return gate->released; });
    sqlite3_result_null(context);
  }
};

TEST_F(PollerTest, StopLetsThePassInProgressFinish) {
  const std::int64_t later = mcp_cleanup::now_ms() + 3'600'000;
  for (int i = 1; i <= 3; ++i) {
    f_.enqueue(std::to_string(i), later, 0, create_note(i));
  }
  auto sink = std::make_shared<RecordingSink>();
  handle_->manage<EventSink>(sink);
  PassGate gate;
  {
    // The function and the TEMP trigger belong to this connection alone, so inserts by the server
    // would not stop at the gate.
    auto db = handle_->try_state<app::AppState>()->db.lock();
    ASSERT_EQ(sqlite3_create_function((*db)->handle(), "pause_pass", 0, SQLITE_UTF8, &gate, &PassGate::pause, nullptr,
                                      nullptr),
              SQLITE_OK);
    exec(**db, "CREATE TEMP TRIGGER hold_pass AFTER INSERT ON main.mcp_write_events BEGIN SELECT pause_pass(); END");
  }

  WritePoller poller(*handle_);
  poller.start();
  {
    std::unique_lock lock(gate.mutex);
    gate.changed.wait(lock, [&] { return gate.entered; });
  }
  // stop() needs its own thread: it does not return before the pass ends, and the pass waits for
  // the release made below.
  std::thread stopper([&] { poller.stop(); });
  // Gives the stop a head start; the pass waits for the release either way.
  std::this_thread::sleep_for(50ms);
  {
    std::lock_guard lock(gate.mutex);
    gate.released = true;
  }
  gate.changed.notify_all();
  stopper.join();

  EXPECT_EQ(f_.count("mcp_write_requests WHERE response IS NULL"), "0");
  EXPECT_EQ(f_.count("mcp_write_events"), "3");
  EXPECT_EQ(sink->emitted, 1);
  // The thread has ended: nothing answers a later request.
  f_.enqueue("after", later, 0, create_note(4));
  poller.start();
  EXPECT_EQ(f_.response("after"), "NULL");
}

TEST_F(PollerTest, TheHandleStopsItsPollerBeforeTheStatesGo) {
  ASSERT_TRUE(app::start_mcp_write_poller(*handle_));
  ASSERT_NE(handle_->try_state<WritePoller>(), nullptr);
  // The first cycle runs even when the stop comes at once.
  handle_.reset();
  EXPECT_EQ(scalar(*f_.server, "SELECT session_id FROM mcp_write_session"), "s1");
}

}  // namespace
}  // namespace corvane::mcp
