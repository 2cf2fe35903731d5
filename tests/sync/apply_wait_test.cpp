// The apply on a connection of its own while another connection holds a read
// transaction open on the file: it waits once, within its budget, keeps no
// lock that would stop the workspace connection from reading meanwhile, and
// leaves nothing behind when it gives up.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/database.h"
#include "db/schema_fixture.h"
#include "sync/apply.h"
#include "sync/apply_fixture.h"

namespace corvane::sync {
namespace {

using db::testing::TempDir;

constexpr int kNotes = 200;
constexpr int kWaitMs = 400;

SyncApplyRequest notes_request() {
  testing::Request request;
  for (int i = 0; i < kNotes; ++i) {
    request.object({.id = fmt::format("00000000-0000-4000-8000-{:012}", i), .updated_at = 100 + i});
  }
  auto parsed = SyncApplyRequest::from_json(request.to_json());
  EXPECT_TRUE(parsed);
  return parsed ? *parsed : SyncApplyRequest{};
}

std::int64_t count_objects(sqlite::Connection& conn) {
  auto n = conn.query_row("SELECT count(*) FROM objects", {}, [](const sqlite::Row& row) { return row.get_int(0); });
  EXPECT_TRUE(n) << n.error().to_string();
  return n ? *n : -1;
}

TEST(SyncApplyWaiting, GivesUpOnceWithinItsWaitWhileTheWorkspaceGoesOnReading) {
  TempDir home;
  const std::string path = home.file("corvane.db");
  auto workspace = db::open_database(path);
  ASSERT_TRUE(workspace);
  auto applier = db::open_database(path);
  ASSERT_TRUE(applier);
  auto reader = sqlite::Connection::open(path);
  ASSERT_TRUE(reader);
  ASSERT_TRUE((*reader)->execute_batch("BEGIN; SELECT count(*) FROM objects;"));
  const SyncApplyRequest request = notes_request();

  std::atomic<bool> finished{false};
  sqlite::Result<SyncApplyResult> answer = std::unexpected(sqlite::Error{});
  const auto started = std::chrono::steady_clock::now();
  std::thread applying([&] {
    answer = apply_sync_request_waiting(**applier, request, kWaitMs);
    finished = true;
  });
  // A wait inside SQLite for the write would keep new readers out for the
  // whole budget; between the apply's tries a short time-out is enough.
  sqlite3_busy_timeout((*workspace)->handle(), 50);
  int reads = 0;
  while (!finished) {
    EXPECT_EQ(count_objects(**workspace), 0);
    ++reads;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  applying.join();
  const auto waited = std::chrono::steady_clock::now() - started;

  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().to_string(), "database is locked");
  EXPECT_GE(waited, std::chrono::milliseconds(kWaitMs));
  EXPECT_LT(waited, std::chrono::milliseconds(kWaitMs + 1500)) << "the wait is not taken once";
  EXPECT_GT(reads, 1);
  EXPECT_EQ(count_objects(**workspace), 0);
  EXPECT_FALSE((*applier)->in_transaction());

  // The reader gone, the same connection applies everything.
  ASSERT_TRUE((*reader)->execute_batch("ROLLBACK;"));
  auto applied = apply_sync_request_waiting(**applier, request, kWaitMs);
  ASSERT_TRUE(applied) << applied.error().to_string();
  EXPECT_EQ(applied->applied_objects, kNotes);
  EXPECT_EQ(count_objects(**workspace), kNotes);
}

}  // namespace
}  // namespace corvane::sync
