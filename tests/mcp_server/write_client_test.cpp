// Queueing a write from the server's side and waiting for the application's
// answer: the liveness test, the row it inserts, and who decides at the end
// of the wait.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "../mcp/queue_fixture.h"
#include "common/clock.h"
#include "common/uuid.h"
#include "mcp/settings.h"
#include "mcp/write_queue.h"
#include "mcp_server/write_client.h"

namespace corvane::mcp_server {
namespace {

using db::testing::exec;
using db::testing::query;
using db::testing::scalar;
using mcp::testing::create_note;
using mcp::testing::object_id;
using namespace std::chrono_literals;

// A wait that would hang the test if it ever began.
constexpr std::chrono::milliseconds kNeverEnds = 1h;
// Short enough for a test, long enough that a pass run in on_queued lands first.
constexpr std::chrono::milliseconds kShortDeadline = 300ms;
constexpr std::chrono::milliseconds kFastPoll = 20ms;
// A year in milliseconds: a pass this far ahead finds every request expired.
constexpr std::int64_t kFarAheadMs = 31'536'000'000;

class WriteClientTest : public ::testing::Test {
 protected:
  void heartbeat_aged(std::int64_t age_ms) {
    auto r = f_.app->execute("INSERT OR REPLACE INTO mcp_write_session VALUES (1, 's1', ?1)",
                             {common::now_ms() - age_ms});
    ASSERT_TRUE(r) << r.error().to_string();
  }
  // The application's poller: one real queue pass on its own connection.
  void pass(std::int64_t now_ms) {
    auto r = mcp::process_mcp_write_queue(*f_.app, now_ms);
    ASSERT_TRUE(r) << r.error().to_string();
  }
  std::string rows() { return f_.count("mcp_write_requests"); }

  mcp::testing::QueueFile f_;
};

TEST_F(WriteClientTest, RefusesAtOnceWithoutAFreshSessionAndQueuesNothing) {
  struct Case {
    const char* name;
    std::int64_t age_ms;  // negative: no session row
  };
  for (const Case& c : {Case{"no session row", -1}, Case{"heartbeat just over 25 s old", kSessionFreshMs + 1}}) {
    SCOPED_TRACE(c.name);
    exec(*f_.app, "DELETE FROM mcp_write_session");
    if (c.age_ms >= 0) {
      heartbeat_aged(c.age_ms);
    }
    auto running = application_running(*f_.server);
    ASSERT_TRUE(running);
    EXPECT_FALSE(*running);
    bool queued = false;
    auto answer = queue_write(*f_.server, create_note(1), {kNeverEnds, kNeverEnds, [&](auto) { queued = true; }});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), kNotRunningText);
    EXPECT_FALSE(queued);
    EXPECT_EQ(rows(), "0");
  }
  heartbeat_aged(kSessionFreshMs - 1000);
  auto running = application_running(*f_.server);
  ASSERT_TRUE(running);
  EXPECT_TRUE(*running);
}

TEST_F(WriteClientTest, AFileWithoutTheSessionTableReadsAsNotRunning) {
  db::testing::TempDir dir;
  auto bare = mcp::testing::open_connection(dir.file("bare.db"));
  ASSERT_TRUE(bare);
  auto running = application_running(*bare);
  ASSERT_TRUE(running) << running.error().to_string();
  EXPECT_FALSE(*running);
  auto answer = queue_write(*bare, create_note(1), {kNeverEnds, kNeverEnds, {}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), kNotRunningText);
}

TEST_F(WriteClientTest, QueuesOneNonDurableRowAndReadsTheAppliedAnswer) {
  heartbeat_aged(0);
  const std::int64_t before = common::now_ms();
  std::string queued_id;
  WriteWait wait{kNeverEnds, kFastPoll, [&](std::string_view id) {
                   queued_id = id;
                   auto row = query(*f_.server,
                                    "SELECT expires_at, durable, request, response IS NULL FROM mcp_write_requests");
                   ASSERT_EQ(row.size(), 1u);
                   EXPECT_GE(std::stoll(row[0][0]), before + kWriteLifetimeMs);
                   EXPECT_LE(std::stoll(row[0][0]), common::now_ms() + kWriteLifetimeMs);
                   EXPECT_EQ(row[0][1], "0");
                   EXPECT_EQ(row[0][2], create_note(7, "From the server"));
                   EXPECT_EQ(row[0][3], "1");
                   pass(common::now_ms());
                 }};
  auto answer = queue_write(*f_.server, create_note(7, "From the server"), wait);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->response, R"({"historyId":null,"id":")" + object_id(7) + R"("})");
  EXPECT_TRUE(common::is_canonical_uuid_text(queued_id)) << queued_id;
  auto parsed = common::parse_uuid(queued_id);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->bytes[6] >> 4, 4) << "a version-4 id";
  EXPECT_EQ(scalar(*f_.server, "SELECT title FROM objects WHERE id = '" + object_id(7) + "'"), "From the server");
}

TEST_F(WriteClientTest, ARefusalIsTheAnswerToo) {
  heartbeat_aged(0);
  auto off = mcp::write_mcp_setting(*f_.app, mcp::kAllowEditsKey, false, true);
  ASSERT_TRUE(off) << off.error();
  auto answer = queue_write(*f_.server, create_note(3), {kNeverEnds, kFastPoll, [&](auto) { pass(common::now_ms()); }});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->response, R"({"error":"Edits through MCP are turned off in Corvane."})");
}

TEST_F(WriteClientTest, UnansweredAtTheDeadlineIsWithdrawnAndNeverApplied) {
  heartbeat_aged(0);
  std::string queued_id;
  auto answer = queue_write(*f_.server, create_note(4), {kShortDeadline, kFastPoll, [&](auto id) { queued_id = id; }});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), kNotAppliedText);
  EXPECT_EQ(rows(), "0");
  // The application comes back: there is nothing left for it to apply.
  pass(common::now_ms());
  EXPECT_EQ(f_.count("objects WHERE id = '" + object_id(4) + "'"), "0");
}

TEST_F(WriteClientTest, AnAnswerThatBeatsTheWithdrawStands) {
  heartbeat_aged(0);
  // No look before the deadline: only the withdraw can find the answer.
  WriteWait wait{kShortDeadline, kNeverEnds, [&](auto) { pass(common::now_ms()); }};
  auto answer = queue_write(*f_.server, create_note(5), wait);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->response, R"({"historyId":null,"id":")" + object_id(5) + R"("})");
  EXPECT_EQ(f_.count("objects WHERE id = '" + object_id(5) + "'"), "1");
  EXPECT_EQ(rows(), "1") << "an answered row stays for the application to retire";
}

TEST_F(WriteClientTest, ARowThatExpiredUnansweredIsNotApplied) {
  heartbeat_aged(0);
  for (auto poll : {kFastPoll, kNeverEnds}) {
    SCOPED_TRACE(poll.count());
    auto answer = queue_write(*f_.server, create_note(6), {kShortDeadline, poll, [&](auto) {
                                                             pass(common::now_ms() + kFarAheadMs);
                                                           }});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), kNotAppliedText);
    EXPECT_EQ(f_.count("objects WHERE id = '" + object_id(6) + "'"), "0");
  }
}

TEST_F(WriteClientTest, AWithdrawThatMeetsTheApplicationsLockWaitsForItsOutcome) {
  heartbeat_aged(0);
  struct Case {
    const char* name;
    bool answers;                    // the lock holder answers the row before it lets go
    std::chrono::milliseconds hold;  // from the INSERT
  };
  // The server's connection gives up on a lock after 50 ms and the withdraw
  // tries a few times; the first case lets go well within that, the second
  // long after it.
  for (const Case& c : {Case{"answered under the lock", true, 250ms}, Case{"lock held throughout", false, 1500ms}}) {
    SCOPED_TRACE(c.name);
    auto holder = mcp::testing::open_connection(f_.path());
    ASSERT_TRUE(holder);
    std::thread application;
    std::string queued_id;
    // No look before the deadline: the withdraw meets the lock.
    WriteWait wait{100ms, kNeverEnds, [&](std::string_view id) {
                     queued_id = id;
                     exec(*holder, "BEGIN IMMEDIATE");
                     application = std::thread([&] {
                       std::this_thread::sleep_for(c.hold);
                       if (c.answers) {
                         exec(*holder, "UPDATE mcp_write_requests SET response = '{\"historyId\":null,\"id\":\"x\"}'");
                       }
                       exec(*holder, "COMMIT");
                     });
                   }};
    auto answer = queue_write(*f_.server, create_note(8), wait);
    application.join();
    if (c.answers) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(answer->response, R"({"historyId":null,"id":"x"})");
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), "database is locked") << "never \"not applied\" while the outcome is unknown";
      EXPECT_EQ(f_.count("mcp_write_requests WHERE id = '" + queued_id + "' AND response IS NULL"), "1");
      exec(*f_.app, "DELETE FROM mcp_write_requests");
    }
  }
}

}  // namespace
}  // namespace corvane::mcp_server
