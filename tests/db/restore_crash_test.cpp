// A process killed (SIGKILL) at a random moment of restore_database or
// backup_database: the next open must find the workspace intact, either as it
// was or as restored, never empty; and every file under a backup name must be
// a whole database.
//
// The kills are spread over the work, one in each of as many slices of it as
// there are runs (CORVANE_RESTORE_CRASH_RUNS, 50 by default).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/command_harness.h"
#include "app/states.h"
#include "common/killed_child.h"
#include "db/backup.h"
#include "db/database.h"
#include "db/schema_fixture.h"
#include "extensions/plugin_store.h"

namespace corvane::db {
namespace {

namespace fs = std::filesystem;
using testing::exec;
using testing::scalar;
using testing::TempDir;

constexpr int kDefaultRuns = 50;
constexpr int kOldObjects = 600;
constexpr int kRestoredObjects = 400;
constexpr int kOlderBackups = 3;  // also the retention during the backup runs

int run_count() {
  const char* asked = std::getenv("CORVANE_RESTORE_CRASH_RUNS");
  return asked != nullptr ? std::max(1, std::atoi(asked)) : kDefaultRuns;
}

// A workspace file of about a megabyte whose objects are all titled `tag`.
void make_workspace(const fs::path& path, const char* tag, int objects) {
  auto conn = open_database(path.string());
  ASSERT_TRUE(conn) << conn.error().to_string();
  exec(**conn, "BEGIN");
  exec(**conn, fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                           "i < {0}) INSERT INTO objects (id, type, title, content, created_at, "
                           "updated_at) SELECT '{1}-' || i, 'note', '{1}', hex(randomblob(400)), "
                           "i, i FROM n",
                           objects, tag));
  exec(**conn, "COMMIT");
}

// What a file holds: "ok {count} {title}" for an intact workspace, else what
// went wrong.
std::string describe(const fs::path& path) {
  auto conn = open_database(path.string());
  if (!conn) return "cannot open: " + conn.error().to_string();
  const std::string check = scalar(**conn, "PRAGMA integrity_check");
  if (check != "ok") return "integrity: " + check;
  return fmt::format("ok {} {}", scalar(**conn, "SELECT COUNT(*) FROM objects"),
                     scalar(**conn, "SELECT MIN(title) || '/' || MAX(title) FROM objects"));
}

const std::string kOld = fmt::format("ok {} old/old", kOldObjects);
const std::string kRestored = fmt::format("ok {} restored/restored", kRestoredObjects);

class RestoreCrash : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    templates_ = new TempDir;
    make_workspace(templates_->path() / "old.db", "old", kOldObjects);
    make_workspace(templates_->path() / "restored-src.db", "restored", kRestoredObjects);
    auto src = sqlite::Connection::open((templates_->path() / "restored-src.db").string());
    exec(**src, fmt::format("VACUUM INTO '{}'", (templates_->path() / "backup.db").string()));
  }
  static void TearDownTestSuite() {
    delete templates_;
    templates_ = nullptr;
  }
  static fs::path old_template() { return templates_->path() / "old.db"; }
  static fs::path backup_template() { return templates_->path() / "backup.db"; }

  // A data home whose live database is a copy of the old workspace, with
  // `kOlderBackups` whole backups already in its backups folder.
  static fs::path prepare_home(const TempDir& dir) {
    const fs::path app = dir.path() / "com.corvane.app";
    fs::create_directories(app / "backups");
    fs::copy_file(old_template(), app / "corvane.db");
    for (int i = 0; i < kOlderBackups; ++i) {
      const fs::path older = app / "backups" / fmt::format("corvane-older{}.db", i);
      fs::copy_file(backup_template(), older);
      fs::last_write_time(older, fs::file_time_type::clock::now() - std::chrono::hours(1 + i));
    }
    return app;
  }

  // Forks a child that opens the home as the setup step would and sends one
  // command. The parent waits until the child is about to send it, lets it run
  // for `delay` (forever when none), kills it and reaps it. Returns how long
  // the child ran after sending, when it finished on its own.
  static std::optional<std::chrono::microseconds> run_child(
      const TempDir& home, const std::string& command, const std::string& payload,
      std::optional<std::chrono::microseconds> delay) {
    std::unique_ptr<app::AppHandle> handle;
    auto start_up = [&] {
      handle = corvane::testing::make_handle(home.path().string());
      const fs::path app = home.path() / "com.corvane.app";
      auto live = open_database((app / "corvane.db").string());
      auto store = extensions::open_plugin_store(app / "plugin-store.db");
      if (!live || !store) return 3;
      handle->manage(std::make_shared<app::AppState>(std::move(*live)));
      handle->manage(std::make_shared<app::PluginStore>(std::move(*store)));
      handle->manage(std::make_shared<app::McpCleanupState>("crash-session"));
      return 0;
    };
    auto work = [&] { return corvane::testing::call(*handle, command, payload).starts_with("error: ") ? 5 : 0; };
    const corvane::testing::ChildRun run = corvane::testing::run_killed_child(start_up, work, delay);
    EXPECT_TRUE(run.ready) << "the child could not open the workspace";
    if (run.finished) {
      EXPECT_EQ(run.exit_status, 0) << command << " answered an error";
      return run.ran;
    }
    return std::nullopt;
  }

  // Times undisturbed runs (the quickest of three, so that a slow first run
  // does not stretch the range); kills then land anywhere in up to twice that.
  static std::chrono::microseconds calibrate(const std::string& command, const std::string& payload) {
    std::chrono::microseconds quickest = std::chrono::seconds(10);
    for (int i = 0; i < 3; ++i) {
      TempDir dir;
      prepare_home(dir);
      auto ran = run_child(dir, command, payload, std::nullopt);
      EXPECT_TRUE(ran);
      quickest = std::min(quickest, ran.value_or(quickest));
    }
    return quickest * 2;
  }

  static inline TempDir* templates_ = nullptr;
};

TEST_F(RestoreCrash, KilledRestoreLeavesTheOldOrTheRestoredWorkspace) {
  const std::string payload =
      fmt::format(R"({{"backupPath":"{}"}})", backup_template().string());
  const auto span = calibrate("restore_database", payload);
  const int runs = run_count();
  std::mt19937_64 random(std::random_device{}());
  corvane::testing::SpreadKills kills(runs, random);
  int old = 0;
  int restored = 0;
  int journals = 0;
  for (int run = 0; run < runs; ++run) {
    TempDir dir;
    const fs::path app = prepare_home(dir);
    const std::chrono::microseconds delay = kills.at(run, span);
    run_child(dir, "restore_database", payload, delay);
    // A journal left beside the file: the kill fell inside a write, which the
    // next open rolls back.
    journals += fs::exists(app / "corvane.db-journal") ? 1 : 0;
    const std::string found = describe(app / "corvane.db");
    if (found == kOld) {
      ++old;
    } else if (found == kRestored) {
      ++restored;
    } else {
      ADD_FAILURE() << "run " << run << ", killed after " << delay.count() << " us: " << found;
    }
  }
  // The kills fell both before and after the copy took effect.
  EXPECT_GT(old, 0);
  EXPECT_GT(restored, 0);
  RecordProperty("old", old);
  RecordProperty("restored", restored);
  RecordProperty("journals", journals);
}

TEST_F(RestoreCrash, KilledBackupLeavesTheWorkspaceAndOnlyWholeBackups) {
  const auto span = calibrate("backup_database", "{}");
  const int runs = run_count();
  std::mt19937_64 random(std::random_device{}());
  corvane::testing::SpreadKills kills(runs, random);
  int with_new_backup = 0;
  for (int run = 0; run < runs; ++run) {
    TempDir dir;
    const fs::path app = prepare_home(dir);
    std::ofstream(app / "backups" / "retention.txt") << kOlderBackups;
    const std::chrono::microseconds delay = kills.at(run, span);
    run_child(dir, "backup_database", "{}", delay);
    SCOPED_TRACE(fmt::format("run {}, killed after {} us", run, delay.count()));
    EXPECT_EQ(describe(app / "corvane.db"), kOld);
    int backups = 0;
    bool has_new = false;
    for (const auto& entry : fs::directory_iterator(app / "backups")) {
      if (!is_backup_file_name(entry.path())) continue;
      ++backups;
      const bool older = entry.path().filename().string().starts_with("corvane-older");
      has_new = has_new || !older;
      EXPECT_EQ(describe(entry.path()), older ? kRestored : kOld) << entry.path();
    }
    // Pruning only ever follows a complete new backup: one more file at most,
    // never fewer than kept.
    if (has_new) {
      EXPECT_TRUE(backups == kOlderBackups || backups == kOlderBackups + 1) << backups;
    } else {
      EXPECT_EQ(backups, kOlderBackups);
    }
    with_new_backup += has_new ? 1 : 0;
  }
  EXPECT_GT(with_new_backup, 0);
  EXPECT_LT(with_new_backup, runs);
}

}  // namespace
}  // namespace corvane::db
