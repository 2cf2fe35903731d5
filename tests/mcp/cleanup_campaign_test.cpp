// The cleanup apply and its undo killed (SIGKILL) at random moments. A child
// process applies a pending request of 20 notes through dispatch_command (the
// dialog answered at once) and then undoes it; a second campaign starts from
// the applied cleanup and only undoes it. After every kill the reopened file
// must hold the whole apply or none of it, and the whole undo or none of it.
//
// Runs: CORVANE_CLEANUP_CRASH_RUNS per campaign (the full campaign is 50; a
// few by default).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/command_harness.h"
#include "app/dialogs.h"
#include "app/states.h"
#include "common/clock.h"
#include "common/json.h"
#include "common/killed_child.h"
#include "db/backup.h"
#include "db/database.h"
#include "db/schema_fixture.h"
#include "extensions/plugin_store.h"
#include "mcp/cleanup_request.h"
#include "mcp/cleanup_tables.h"

namespace corvane::mcp {
namespace {

namespace fs = std::filesystem;
using db::testing::query;
using db::testing::scalar;
using db::testing::TempDir;

constexpr int kDefaultRuns = 3;
constexpr int kNotes = 20;
constexpr const char* kSession = "campaign-session";
constexpr const char* kRequest = "request-1";
constexpr const char* kProject = "project";
constexpr const char* kFolder = "folder";
constexpr const char* kConfirm = "Move 20 to Trash";
constexpr std::int64_t kCreatedAt = 1'700'000'000'000;
constexpr std::int64_t kLiveForMs = 3'600'000;
// Kills fall anywhere from the ready signal to a little past the end of an
// uninterrupted child's work.
constexpr double kDelaySpan = 1.2;

std::string note_id(int i) { return fmt::format("note-{:02}", i); }

fs::path app_dir(const fs::path& home) { return home / "com.corvane.app"; }
fs::path db_file(const fs::path& home) { return app_dir(home) / "corvane.db"; }

// A workspace under `home`: 20 notes in a folder of an allowed project and a
// pending request of this session naming all of them.
void make_workspace(const fs::path& home) {
  fs::create_directories(app_dir(home));
  auto opened = db::open_database(db_file(home).string());
  ASSERT_TRUE(opened) << opened.error().to_string();
  auto& conn = **opened;
  ASSERT_TRUE(ensure_cleanup_tables(conn));
  auto object = [&](const std::string& id, const std::string& type, const std::string& title) {
    ASSERT_TRUE(conn.execute("INSERT INTO objects (id, type, title, content, props, created_at, updated_at) "
                             "VALUES (?1, ?2, ?3, '{}', '{}', ?4, ?4)",
                             {id, type, title, kCreatedAt}));
  };
  object(kProject, "project", "Project");
  object(kFolder, "note", "Folder");
  ASSERT_TRUE(conn.execute("INSERT INTO relations (from_id, to_id, kind) VALUES (?1, ?2, 'in')", {kFolder, kProject}));
  ASSERT_TRUE(conn.execute("INSERT INTO mcp_cleanup_scopes (scope_id, enabled_at) VALUES (?1, ?2)",
                           {kProject, kCreatedAt}));
  json::Array items;
  for (int i = 0; i < kNotes; ++i) {
    object(note_id(i), "note", fmt::format("Scratch {}", i));
    ASSERT_TRUE(conn.execute("INSERT INTO relations (from_id, to_id, kind) VALUES (?1, ?2, 'in')",
                             {note_id(i), kFolder}));
    auto version = object_snapshot_version(conn, note_id(i));
    ASSERT_TRUE(version && *version);
    items.push_back(json::Object{{"id", note_id(i)}, {"version", **version}, {"title", fmt::format("Old {}", i)}});
  }
  ASSERT_TRUE(conn.execute("INSERT INTO mcp_cleanup_requests (id, session_id, client, reason, scope_id, items, status, "
                           "created_at, expires_at) VALUES (?1, ?2, 'agent', 'tidy', ?3, ?4, 'pending', ?5, ?6)",
                           {kRequest, kSession, kProject, json::write(json::Value(std::move(items))),
                            kCreatedAt, common::now_ms() + kLiveForMs}));
}

// The apply of all 20 notes.
std::string apply_payload() {
  json::Array approved;
  for (int i = 0; i < kNotes; ++i) {
    approved.push_back(json::Value(note_id(i)));
  }
  return json::write(
      json::Value(json::Object{{"requestId", kRequest}, {"approvedIds", json::Value(std::move(approved))}}));
}

enum class Work { ApplyThenUndo, Undo };

// The child: the application as the shell sets it up for these commands, a
// dialog that confirms at once, then the apply (unless `work` starts from an
// applied cleanup) and the undo. Exits 0 when both answered as expected.
struct Child {
  int start(const fs::path& home, Work what) {
    work = what;
    handle = corvane::testing::make_handle(home.string());
    auto conn = db::open_database(db_file(home).string());
    if (!conn) {
      return 2;
    }
    if (work == Work::Undo) {
      auto id = (*conn)->query_row("SELECT operation_id FROM mcp_cleanup_undo", {},
                                   [](const sqlite::Row& row) { return row.get_text(0); });
      if (!id) {
        return 3;
      }
      operation_id = *id;
    }
    handle->manage(std::make_shared<app::AppState>(std::move(*conn)));
    handle->manage(
        std::make_shared<app::PluginStore>(extensions::open_plugin_store_or_memory(app_dir(home) / "plugins.db")));
    handle->manage(std::make_shared<app::McpCleanupState>(kSession));
    auto dialogs = std::make_shared<app::ScriptedDialogs>();
    if (!dialogs->queue({json::Value(kConfirm)})) {
      return 4;
    }
    handle->manage<app::Dialogs>(dialogs);
    return 0;
  }

  int run() {
    if (work == Work::ApplyThenUndo) {
      auto answer = json::parse(corvane::testing::call(*handle, "mcp_cleanup_apply", apply_payload()));
      const json::Value* id = answer ? answer->find("operation_id") : nullptr;
      if (id == nullptr || !id->is_string()) {
        return 5;
      }
      operation_id = id->as_string();
    }
    const std::string undone = corvane::testing::call(
        *handle, "mcp_cleanup_undo", json::write(json::Value(json::Object{{"operationId", operation_id}})));
    auto answer = json::parse(undone);
    const json::Value* restored = answer ? answer->find("restored") : nullptr;
    if (restored == nullptr || !restored->is_array() || restored->as_array().size() != kNotes) {
      return 6;
    }
    return 0;
  }

  Work work = Work::ApplyThenUndo;
  std::unique_ptr<app::AppHandle> handle;
  std::string operation_id;
};

enum class Outcome { Pending, Applied, Undone, Broken };

// Every backup in the backups folder is a whole database.
void check_backups(const fs::path& home) {
  const fs::path folder = app_dir(home) / "backups";
  if (!fs::exists(folder)) {
    return;
  }
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!db::is_backup_file_name(entry.path())) {
      continue;
    }
    auto conn = sqlite::Connection::open(entry.path().string());
    ASSERT_TRUE(conn) << entry.path();
    EXPECT_EQ(scalar(**conn, "PRAGMA integrity_check"), "ok") << entry.path();
    EXPECT_EQ(scalar(**conn, "SELECT COUNT(*) FROM objects WHERE id LIKE 'note-%'"), std::to_string(kNotes));
  }
}

// Reopens the file as the application does and tells which whole state it is
// in; any mixture fails the test.
Outcome check_file(const fs::path& home) {
  auto opened = db::open_database(db_file(home).string());
  EXPECT_TRUE(opened) << opened.error().to_string();
  if (!opened) {
    return Outcome::Broken;
  }
  auto& conn = **opened;
  EXPECT_EQ(scalar(conn, "PRAGMA integrity_check"), "ok");
  const auto request = query(conn, fmt::format("SELECT status, detail FROM mcp_cleanup_requests WHERE id = '{}'",
                                               kRequest));
  const std::string trashed = scalar(conn, "SELECT COUNT(*) FROM objects WHERE id LIKE 'note-%' AND trashed_at IS NOT NULL");
  const std::string undo_rows = scalar(conn, "SELECT COUNT(*) FROM mcp_cleanup_undo");
  const std::string audits = scalar(conn, "SELECT COUNT(*) FROM mcp_cleanup_audit");
  // The move and its undo each make a new version of every note.
  auto versions_from = [&](const std::string& lowest) {
    return scalar(conn, fmt::format("SELECT COUNT(*) FROM objects WHERE id LIKE 'note-%' AND updated_at >= {}",
                                    lowest));
  };
  EXPECT_EQ(request.size(), 1u);
  if (request.size() != 1) {
    return Outcome::Broken;
  }
  if (request[0][0] == "pending") {
    EXPECT_EQ(scalar(conn, fmt::format("SELECT COUNT(*) FROM objects WHERE id LIKE 'note-%' AND updated_at = {}",
                                       kCreatedAt)),
              std::to_string(kNotes));
    EXPECT_EQ(request[0][1], "NULL");
    EXPECT_EQ(trashed, "0");
    EXPECT_EQ(undo_rows, "0");
    EXPECT_EQ(audits, "0");
    return ::testing::Test::HasFailure() ? Outcome::Broken : Outcome::Pending;
  }
  EXPECT_EQ(request[0][0], "applied");
  const auto undo = query(conn, "SELECT operation_id, executed_at, undo_until - executed_at, undone_at, "
                                "json_array_length(items) FROM mcp_cleanup_undo");
  EXPECT_EQ(undo.size(), 1u);
  if (undo.size() != 1) {
    return Outcome::Broken;
  }
  const std::string& operation = undo[0][0];
  EXPECT_EQ(request[0][1], operation);
  EXPECT_EQ(undo[0][2], "86400000");
  EXPECT_EQ(undo[0][4], std::to_string(kNotes));
  EXPECT_EQ(scalar(conn, fmt::format("SELECT COUNT(*) FROM mcp_cleanup_audit WHERE event = 'applied' AND "
                                     "operation_id = '{}' AND outcome = '20 moved to trash'",
                                     operation)),
            "1");
  const bool undone = undo[0][3] != "NULL";
  const auto undone_audits = query(conn, "SELECT operation_id, outcome, json_array_length(items, '$.restored') "
                                         "FROM mcp_cleanup_audit WHERE event = 'undone'");
  EXPECT_EQ(audits, undone ? "2" : "1");
  if (undone) {
    EXPECT_EQ(versions_from(std::to_string(std::stoll(undo[0][1]) + 1)), std::to_string(kNotes));
    EXPECT_EQ(trashed, "0");
    EXPECT_EQ(undone_audits.size(), 1u);
    if (undone_audits.size() == 1) {
      EXPECT_EQ(undone_audits[0], (std::vector<std::string>{operation, "20 restored, 0 skipped", "20"}));
    }
  } else {
    EXPECT_EQ(versions_from(undo[0][1]), std::to_string(kNotes));
    EXPECT_EQ(trashed, std::to_string(kNotes));
    EXPECT_EQ(scalar(conn, fmt::format("SELECT COUNT(*) FROM objects WHERE id LIKE 'note-%' AND trashed_at = {}",
                                       undo[0][1])),
              std::to_string(kNotes));
    EXPECT_TRUE(undone_audits.empty());
  }
  if (::testing::Test::HasFailure()) {
    return Outcome::Broken;
  }
  return undone ? Outcome::Undone : Outcome::Applied;
}

struct Figures {
  int killed = 0;
  int killed_in_write = 0;  // a journal was left: the kill fell inside a transaction
  int outcomes[4] = {};
};

// Runs the child once from `start` without a kill and answers how long its
// work took.
std::chrono::microseconds measure(const fs::path& start, Work work) {
  TempDir home;
  fs::copy(app_dir(start), app_dir(home.path()), fs::copy_options::recursive);
  Child child;
  const auto run = corvane::testing::run_killed_child([&] { return child.start(home.path(), work); },
                                                      [&] { return child.run(); }, std::nullopt);
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.exit_status, 0) << "the uninterrupted child failed";
  EXPECT_EQ(check_file(home.path()), Outcome::Undone);
  return run.ran;
}

// `runs` children started from a copy of `start`, each killed at a random
// moment of its work, the file checked after each.
Figures campaign(const fs::path& start, Work work, int runs, std::mt19937& random) {
  Figures figures;
  const std::chrono::microseconds span = measure(start, work);
  if (::testing::Test::HasFailure()) {
    return figures;
  }
  std::uniform_int_distribution<std::int64_t> delay(0, static_cast<std::int64_t>(span.count() * kDelaySpan));
  for (int run = 0; run < runs; ++run) {
    TempDir home;
    fs::copy(app_dir(start), app_dir(home.path()), fs::copy_options::recursive);
    const std::chrono::microseconds after(delay(random));
    SCOPED_TRACE(fmt::format("run {}, kill {} us after the start of {} us of work", run, after.count(),
                             span.count()));
    Child child;
    const auto ran = corvane::testing::run_killed_child([&] { return child.start(home.path(), work); },
                                                        [&] { return child.run(); }, after);
    EXPECT_TRUE(ran.ready);
    if (ran.finished) {
      EXPECT_EQ(ran.exit_status, 0);
    } else {
      ++figures.killed;
      figures.killed_in_write += fs::exists(app_dir(home.path()) / "corvane.db-journal") ? 1 : 0;
    }
    const Outcome outcome = check_file(home.path());
    check_backups(home.path());
    ++figures.outcomes[static_cast<int>(outcome)];
    if (work == Work::Undo) {
      EXPECT_NE(outcome, Outcome::Pending) << "the undo brought the request back";
    }
    if (::testing::Test::HasFailure()) {
      break;
    }
  }
  std::printf("%s: %d runs, %d killed (%d inside a transaction); pending %d, applied %d, undone %d\n",
              work == Work::Undo ? "undo" : "apply then undo", runs, figures.killed, figures.killed_in_write,
              figures.outcomes[0], figures.outcomes[1], figures.outcomes[2]);
  return figures;
}

TEST(McpCleanupCrash, KilledApplyAndUndoLeaveAllOrNothing) {
  int runs = kDefaultRuns;
  if (const char* asked = std::getenv("CORVANE_CLEANUP_CRASH_RUNS")) {
    runs = std::max(1, std::atoi(asked));
  }
  const unsigned seed = std::random_device{}();
  RecordProperty("seed", std::to_string(seed));
  SCOPED_TRACE(fmt::format("seed {}", seed));
  std::mt19937 random(seed);

  TempDir pending;
  make_workspace(pending.path());
  ASSERT_FALSE(::testing::Test::HasFailure());
  const Figures apply = campaign(pending.path(), Work::ApplyThenUndo, runs, random);
  RecordProperty("apply_killed", apply.killed);
  ASSERT_FALSE(::testing::Test::HasFailure());

  // The undo campaign starts from a cleanup applied here, in this process.
  TempDir applied;
  fs::copy(app_dir(pending.path()), app_dir(applied.path()), fs::copy_options::recursive);
  {
    Child child;
    ASSERT_EQ(child.start(applied.path(), Work::ApplyThenUndo), 0);
    const std::string answer = corvane::testing::call(*child.handle, "mcp_cleanup_apply", apply_payload());
    ASSERT_NE(answer.find("\"trashed\":20"), std::string::npos) << answer;
  }
  ASSERT_EQ(check_file(applied.path()), Outcome::Applied);
  const Figures undo = campaign(applied.path(), Work::Undo, runs, random);
  RecordProperty("undo_killed", undo.killed);
}

}  // namespace
}  // namespace corvane::mcp
