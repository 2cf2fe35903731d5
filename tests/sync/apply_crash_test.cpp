// sync_apply killed (SIGKILL) at random moments. A child applies a request of
// 5,000 objects without a plan (new objects, newer versions, tombstones,
// relations, relation tombstones, and a deletion of a note that an open
// cleanup undo window holds, which is parked) through dispatch_command. After
// every kill the reopened file must pass the integrity check, hold the state
// from before the apply or the one an uninterrupted apply leaves, and take the
// same request again, ending in that state.
//
// Runs: CORVANE_SYNC_CRASH_RUNS (the full campaign is 50; a few by default).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/command_harness.h"
#include "app/states.h"
#include "common/clock.h"
#include "common/killed_child.h"
#include "db/database.h"
#include "db/schema_fixture.h"
#include "mcp/cleanup_tables.h"
#include "sync/apply_fixture.h"

namespace corvane::sync {
namespace {

namespace fs = std::filesystem;
using db::testing::scalar;
using db::testing::TempDir;

constexpr int kDefaultRuns = 2;
constexpr int kStored = 1'200;       // objects in the workspace before the apply
constexpr int kNewObjects = 4'000;   // objects of the request that are new here
constexpr int kNewerVersions = 1'000;
constexpr int kTombstones = 200;     // of stored objects the request does not update
constexpr std::int64_t kStoredAt = 1'000;
constexpr std::int64_t kPeerAt = 2'000;
constexpr const char* kHeld = "held-note";
// Kills fall anywhere from the ready signal to a little past the end of an
// uninterrupted child's work.
constexpr double kDelaySpan = 1.5;

std::string stored_id(int i) { return fmt::format("s{:05}", i); }
std::string new_id(int i) { return fmt::format("n{:05}", i); }

// The workspace: stored objects in a chain of parents, links between them,
// and a note held by an open cleanup undo window.
void make_workspace(const std::string& path) {
  auto opened = db::open_database(path);
  ASSERT_TRUE(opened) << opened.error().to_string();
  auto& conn = **opened;
  ASSERT_TRUE(mcp::ensure_cleanup_tables(conn));
  db::testing::exec(conn, "BEGIN");
  for (int i = 0; i < kStored; ++i) {
    ASSERT_TRUE(conn.execute("INSERT INTO objects (id, type, title, content, props, created_at, updated_at) "
                             "VALUES (?1, 'note', ?2, 'text', '{}', 1, ?3)",
                             {stored_id(i), fmt::format("stored {}", i), kStoredAt}));
    if (i > 0) {
      ASSERT_TRUE(conn.execute("INSERT INTO relations VALUES (?1, ?2, 'link')", {stored_id(i), stored_id(i - 1)}));
    }
  }
  ASSERT_TRUE(conn.execute("INSERT INTO objects (id, type, title, content, props, created_at, updated_at) "
                           "VALUES (?1, 'note', 'held', '', '{}', 1, ?2)",
                           {kHeld, kStoredAt}));
  ASSERT_TRUE(conn.execute("INSERT INTO mcp_cleanup_undo (operation_id, request_id, executed_at, undo_until, items) "
                           "VALUES ('op', 'request', 1, ?1, ?2)",
                           {common::now_ms() + 24 * 3'600'000LL, fmt::format(R"([{{"id":"{}"}}])", kHeld)}));
  db::testing::exec(conn, "COMMIT");
}

std::string request_payload() {
  testing::Request request;
  for (int i = 0; i < kNewObjects; ++i) {
    request.object({.id = new_id(i), .title = fmt::format("new {}", i), .updated_at = kPeerAt,
                    .content = "peer text", .created_at = kPeerAt});
    request.relations.push_back(testing::relation(new_id(i), stored_id(kTombstones + i % (kStored - kTombstones)),
                                                  "in", kPeerAt));
  }
  for (int i = kTombstones; i < kTombstones + kNewerVersions && i < kStored; ++i) {
    request.object({.id = stored_id(i), .title = fmt::format("peer {}", i), .updated_at = kPeerAt});
  }
  for (int i = 0; i < kTombstones; ++i) request.tombstones.push_back(testing::tombstone(stored_id(i), kPeerAt));
  request.tombstones.push_back(testing::tombstone(kHeld, kPeerAt));
  for (int i = kTombstones + 1; i < kStored; i += 2) {
    request.relation_tombstones.push_back(testing::relation_tombstone(stored_id(i), stored_id(i - 1), "link", kPeerAt));
  }
  return request.payload();
}

// What the reopened file holds: the replicated state and the parked deletions.
std::string state_of(sqlite::Connection& conn) {
  std::string out;
  for (auto& row : db::testing::query(conn, testing::kReplicatedStateSql)) out += row[0] + "\n";
  constexpr std::string_view parked = "SELECT object_id, deleted_at, mark FROM mcp_cleanup_deferred_tombstones";
  for (auto& row : db::testing::query(conn, parked)) {
    out += fmt::format("p {} {} {}\n", row[0], row[1], row[2]);
  }
  return out;
}

// The child: the application's state on the file, then the apply.
struct Child {
  int start(const std::string& path) {
    handle = corvane::testing::make_handle("");
    auto conn = db::open_database(path);
    if (!conn) {
      return 2;
    }
    handle->manage(std::make_shared<app::AppState>(std::move(*conn)));
    return 0;
  }
  int run(const std::string& payload) {
    const std::string answer = corvane::testing::call(*handle, "sync_apply", payload);
    return answer.starts_with("{\"appliedObjects\":") ? 0 : 5;
  }
  std::unique_ptr<app::AppHandle> handle;
};

TEST(SyncApplyCrash, AKilledApplyLeavesAllOrNothingAndTheNextOneWorks) {
  int runs = kDefaultRuns;
  if (const char* asked = std::getenv("CORVANE_SYNC_CRASH_RUNS")) {
    runs = std::max(1, std::atoi(asked));
  }
  const unsigned seed = std::random_device{}();
  RecordProperty("seed", std::to_string(seed));
  SCOPED_TRACE(fmt::format("seed {}", seed));
  std::mt19937 random(seed);

  TempDir start;
  const std::string origin = start.file("corvane.db");
  make_workspace(origin);
  ASSERT_FALSE(::testing::Test::HasFailure());
  const std::string payload = request_payload();
  std::string before;
  {
    auto conn = sqlite::Connection::open(origin);
    ASSERT_TRUE(conn);
    before = state_of(**conn);
  }

  // One uninterrupted apply gives the state after, and the length of the work.
  TempDir measured;
  fs::copy_file(origin, measured.file("corvane.db"));
  Child uninterrupted;
  const auto whole =
      corvane::testing::run_killed_child([&] { return uninterrupted.start(measured.file("corvane.db")); },
                                         [&] { return uninterrupted.run(payload); }, std::nullopt);
  ASSERT_TRUE(whole.finished);
  ASSERT_EQ(whole.exit_status, 0);
  std::string after;
  {
    auto conn = sqlite::Connection::open(measured.file("corvane.db"));
    ASSERT_TRUE(conn);
    after = state_of(**conn);
  }
  ASSERT_NE(after, before);
  ASSERT_NE(after.find(fmt::format("p {} {} 0", kHeld, kPeerAt)), std::string::npos)
      << "the held note's deletion is parked";

  std::uniform_int_distribution<std::int64_t> delay(0, static_cast<std::int64_t>(whole.ran.count() * kDelaySpan));
  int killed = 0;
  int kept_before = 0;
  for (int run = 0; run < runs; ++run) {
    TempDir home;
    const std::string path = home.file("corvane.db");
    fs::copy_file(origin, path);
    const std::chrono::microseconds at(delay(random));
    SCOPED_TRACE(fmt::format("run {}, kill {} us into {} us of work", run, at.count(), whole.ran.count()));
    Child child;
    const auto ran = corvane::testing::run_killed_child([&] { return child.start(path); },
                                                        [&] { return child.run(payload); }, at);
    ASSERT_TRUE(ran.ready);
    killed += ran.finished ? 0 : 1;

    auto opened = db::open_database(path);
    ASSERT_TRUE(opened) << opened.error().to_string();
    EXPECT_EQ(scalar(**opened, "PRAGMA integrity_check"), "ok");
    const std::string found = state_of(**opened);
    EXPECT_TRUE(found == before || found == after) << "a mixture of before and after";
    kept_before += found == before ? 1 : 0;

    auto state = std::make_shared<app::AppState>(std::move(*opened));
    auto handle = corvane::testing::make_handle("");
    handle->manage(state);
    const std::string again = corvane::testing::call(*handle, "sync_apply", payload);
    EXPECT_TRUE(again.starts_with("{\"appliedObjects\":")) << again.substr(0, 200);
    auto conn = state->db.lock();
    EXPECT_EQ(state_of(**conn), after);
    if (::testing::Test::HasFailure()) {
      break;
    }
  }
  std::printf("sync apply: %d runs, %d killed, %d left the state before\n", runs, killed, kept_before);
}

}  // namespace
}  // namespace corvane::sync
