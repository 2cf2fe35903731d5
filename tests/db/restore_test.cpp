// Restoring a backup into the running workspace, and what it does to the MCP
// write queue and the plugin store.
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/json.h"
#include "db/backup.h"
#include "db/backup_fixture.h"
#include "db/restore.h"
#include "mcp/write_queue_reset.h"

namespace corvane::db {
namespace {

namespace fs = std::filesystem;
using testing::BackupHome;
using testing::column;
using testing::exec;
using testing::names_in;
using testing::query;
using testing::quoted;
using testing::Rows;
using testing::scalar;

std::string restore_payload(const fs::path& path) {
  return fmt::format(R"({{"backupPath":{}}})", quoted(path));
}

// Work files that a restore may leave beside the live database.
std::vector<std::string> staging_files(const fs::path& dir) {
  std::vector<std::string> found;
  for (const std::string& name : names_in(dir)) {
    if (name.find(".restore-") != std::string::npos) found.push_back(name);
  }
  return found;
}

void queue_mcp_writes(sqlite::Connection& conn, int pending) {
  for (int i = 0; i < pending; ++i) {
    // Expired or not, an unanswered request counts.
    exec(conn, fmt::format("INSERT INTO mcp_write_requests (id, expires_at, request) "
                           "VALUES ('w{}', {}, '{{}}')",
                           i, i == 0 ? 1 : 9'000'000'000'000));
  }
  exec(conn,
       "INSERT INTO mcp_write_requests (id, expires_at, request, response) "
       "VALUES ('answered', 1, '{}', '{}');"
       "INSERT INTO mcp_write_events (payload) VALUES ('{}');"
       "INSERT INTO mcp_write_session VALUES (1, 'old-session', 5);");
}

class RestoreTest : public ::testing::Test {
 protected:
  // A backup holding the object 'o1' titled "from backup", taken through the
  // command (so the live epoch moves on past the backup's).
  fs::path take_backup() {
    exec(home_.live(), "INSERT INTO objects (id, type, title, created_at, updated_at) VALUES ('o1', 'note', 'from backup', 1, 1)");
    auto answer = json::parse(home_.call("backup_database"));
    EXPECT_TRUE(answer && answer->is_string());
    return answer->as_string();
  }
  // Edits after the backup that a restore must undo.
  void edit_live() {
    exec(home_.live(),
         "UPDATE objects SET title = 'edited' WHERE id = 'o1';"
         "INSERT INTO objects (id, type, title, created_at, updated_at) VALUES ('o2', 'note', 'later', 1, 1)");
  }
  Rows live_objects() { return query(home_.live(), "SELECT id, title FROM objects ORDER BY id"); }

  BackupHome home_;
};

TEST_F(RestoreTest, ReplacesTheWorkspaceAndResetsQueueAndPluginStore) {
  ASSERT_TRUE(extensions::check_plugin_store_epoch(
      home_.store(), *extensions::ensure_workspace_epoch(home_.live())));
  const fs::path backup = take_backup();
  const std::string backup_epoch = [&] {
    auto copy = sqlite::Connection::open(backup.string());
    return scalar(**copy, "SELECT value FROM sync_state WHERE key = 'workspace_epoch'");
  }();
  edit_live();
  queue_mcp_writes(home_.live(), 3);
  const std::string generation = *extensions::get_store_generation(home_.store());
  ASSERT_TRUE(extensions::set_store_values(home_.store(), "p", generation, {{"k", "v"}}));

  EXPECT_EQ(home_.call("restore_database", restore_payload(backup)),
            "\"" + home_.live_path().string() + "\"");

  EXPECT_EQ(live_objects(), (Rows{{"o1", "from backup"}}));
  EXPECT_EQ(scalar(home_.live(), "SELECT version FROM schema_version"), "38");
  EXPECT_EQ(scalar(home_.live(), "PRAGMA foreign_keys"), "1");
  // The restored contents are in the file, not only in the connection.
  auto reader = sqlite::Connection::open(home_.live_path().string());
  ASSERT_TRUE(reader);
  EXPECT_EQ(scalar(**reader, "SELECT group_concat(id) FROM objects"), "o1");
  EXPECT_TRUE(staging_files(home_.app_dir()).empty());
  EXPECT_TRUE(fs::exists(backup));

  // The queue of the replaced workspace is gone, with one audit row naming it.
  EXPECT_EQ(scalar(home_.live(), "SELECT (SELECT COUNT(*) FROM mcp_write_requests) + "
                                 "(SELECT COUNT(*) FROM mcp_write_events) + "
                                 "(SELECT COUNT(*) FROM mcp_write_session)"),
            "0");
  EXPECT_EQ(query(home_.live(), "SELECT event, request_id, items, outcome FROM mcp_cleanup_audit"),
            (Rows{{"write_failed", "", "[]", "Backup restore dropped 3 queued MCP write(s)."}}));
  EXPECT_NE(home_.session(), "session-at-start");

  // Plugins lose their data and their generation; the epochs agree again, on
  // a value that neither the backup nor any other file carries.
  EXPECT_EQ(*extensions::get_store_values(home_.store(), "p", {"k"}),
            std::vector<std::optional<std::string>>{std::nullopt});
  auto stale = extensions::set_store_values(home_.store(), "p", generation, {{"k", "again"}});
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().to_string(), extensions::kStoreResetText);
  EXPECT_NE(*extensions::get_store_generation(home_.store()), generation);
  const std::string live_epoch =
      scalar(home_.live(), "SELECT value FROM sync_state WHERE key = 'workspace_epoch'");
  EXPECT_EQ(*extensions::read_store_meta(home_.store(), "epoch"), live_epoch);
  EXPECT_NE(live_epoch, backup_epoch);
}

TEST_F(RestoreTest, RefusesBeforeTouchingAnything) {
  const fs::path backup = take_backup();
  edit_live();
  queue_mcp_writes(home_.live(), 2);
  fs::create_directories(home_.root() / "corvane-folder.db");
  std::ofstream(home_.root() / "notes.txt") << "just text";
  fs::path corrupt = home_.root() / "corrupt.db";
  {
    // An index that no longer matches its table: the file opens, but the
    // integrity check reports the rows the index misses.
    auto conn = sqlite::Connection::open(corrupt.string());
    exec(**conn,
         "CREATE TABLE t (a, b); INSERT INTO t VALUES (1, 2), (3, 4); CREATE INDEX i ON t (a);"
         "PRAGMA writable_schema = ON;"
         "UPDATE sqlite_schema SET sql = 'CREATE INDEX i ON t (b)' WHERE name = 'i';");
  }
  const std::string first_problem = [&] {
    auto conn = sqlite::Connection::open(corrupt.string());
    return scalar(**conn, "PRAGMA integrity_check");
  }();
  ASSERT_NE(first_problem, "ok");

  struct Case {
    fs::path path;
    std::string answer;
  };
  const std::vector<Case> cases{
      {home_.root() / "missing.db", "backup file does not exist: " + (home_.root() / "missing.db").string()},
      {home_.root() / "corvane-folder.db",
       "backup file does not exist: " + (home_.root() / "corvane-folder.db").string()},
      {home_.live_path(), "backup and live database must be different files"},
      {home_.root() / "notes.txt", "validate staged backup: file is not a database"},
      {corrupt, "SQLite integrity check failed: " + first_problem},
  };
  for (const Case& c : cases) {
    const std::string before = home_.session();
    EXPECT_EQ(home_.call("restore_database", restore_payload(c.path)), "error: " + c.answer);
    EXPECT_NE(home_.session(), before) << c.path;
    EXPECT_EQ(live_objects(), (Rows{{"o1", "edited"}, {"o2", "later"}})) << c.path;
    EXPECT_EQ(mcp::count_pending_mcp_writes(home_.live()).value_or(0), 2u);
    EXPECT_TRUE(staging_files(home_.app_dir()).empty()) << c.path;
  }
  // The connection is the same and still takes writes.
  exec(home_.live(), "INSERT INTO objects (id, type, title, created_at, updated_at) VALUES ('o3', 'note', 'still here', 1, 1)");
  EXPECT_EQ(scalar(home_.live(), "SELECT COUNT(*) FROM objects"), "3");
}

TEST_F(RestoreTest, AFailedCopyLeavesTheLiveDataAsBefore) {
  const fs::path backup = take_backup();
  edit_live();
  queue_mcp_writes(home_.live(), 1);
  const std::string generation = *extensions::get_store_generation(home_.store());
  // Another process (an MCP server, say) is reading the live file, so the copy
  // cannot take the write lock.
  auto reader = sqlite::Connection::open(home_.live_path().string());
  ASSERT_TRUE(reader);
  exec(**reader, "BEGIN; SELECT COUNT(*) FROM objects;");
  ASSERT_EQ(sqlite3_busy_timeout(home_.live().handle(), 50), SQLITE_OK);

  EXPECT_EQ(home_.call("restore_database", restore_payload(backup)), "error: database is locked");
  exec(**reader, "COMMIT");
  EXPECT_EQ(live_objects(), (Rows{{"o1", "edited"}, {"o2", "later"}}));
  EXPECT_EQ(scalar(home_.live(), "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(mcp::count_pending_mcp_writes(home_.live()).value_or(0), 1u);
  EXPECT_EQ(*extensions::get_store_generation(home_.store()), generation);
  EXPECT_TRUE(staging_files(home_.app_dir()).empty());

  // Once the reader is gone the same restore goes through.
  EXPECT_EQ(home_.call("restore_database", restore_payload(backup)),
            "\"" + home_.live_path().string() + "\"");
  EXPECT_EQ(live_objects(), (Rows{{"o1", "from backup"}}));
}

TEST_F(RestoreTest, MigratesABackupOfAnOlderSchema) {
  const fs::path old = home_.root() / "old.db";
  {
    auto conn = testing::open_at_version(30, old.string());
    exec(*conn, "INSERT INTO objects (id, type, title, created_at, updated_at) VALUES ('old', 'note', 'from v30', 1, 1)");
  }
  exec(home_.live(), "INSERT INTO objects (id, type, title, created_at, updated_at) VALUES ('live', 'note', 'x', 1, 1)");
  EXPECT_EQ(home_.call("restore_database", restore_payload(old)),
            "\"" + home_.live_path().string() + "\"");
  EXPECT_EQ(scalar(home_.live(), "SELECT version FROM schema_version"), "38");
  EXPECT_EQ(live_objects(), (Rows{{"old", "from v30"}}));
  // The chosen file itself is left as it was.
  auto conn = sqlite::Connection::open(old.string());
  EXPECT_EQ(scalar(**conn, "SELECT version FROM schema_version"), "30");
}

TEST_F(RestoreTest, InstallsIntoAFreshFileWhenTheLiveFileWasDeletedByHand) {
  const fs::path backup = take_backup();
  edit_live();
  fs::remove(home_.live_path());
  EXPECT_EQ(home_.call("restore_database", restore_payload(backup)),
            "\"" + home_.live_path().string() + "\"");
  EXPECT_EQ(live_objects(), (Rows{{"o1", "from backup"}}));
  // What the next start opens is the restored workspace.
  auto next_start = open_database(home_.live_path().string());
  ASSERT_TRUE(next_start);
  EXPECT_EQ(scalar(**next_start, "SELECT group_concat(id || ':' || title) FROM objects"),
            "o1:from backup");
  // And the connection in AppState writes into that file.
  exec(home_.live(), "INSERT INTO objects (id, type, title, created_at, updated_at) VALUES ('o9', 'note', 'new', 1, 1)");
  EXPECT_EQ(scalar(**next_start, "SELECT COUNT(*) FROM objects"), "2");
}

TEST_F(RestoreTest, AFailedPluginStoreResetFallsBackToMemoryAndStillSucceeds) {
  const fs::path backup = take_backup();
  // Another connection holds the store's write lock; the reset cannot start.
  auto other = extensions::open_plugin_store(home_.app_dir() / "plugin-store.db");
  ASSERT_TRUE(other);
  exec(**other, "BEGIN IMMEDIATE");
  ASSERT_EQ(sqlite3_busy_timeout(home_.store().handle(), 0), SQLITE_OK);

  ::testing::internal::CaptureStderr();
  const std::string answer = home_.call("restore_database", restore_payload(backup));
  const std::string err = ::testing::internal::GetCapturedStderr();
  exec(**other, "ROLLBACK");
  EXPECT_EQ(answer, "\"" + home_.live_path().string() + "\"");
  EXPECT_EQ(err,
            "plugin store unusable (reset after restore failed: database is locked); using an "
            "empty in-memory store\n");
  EXPECT_TRUE(extensions::is_memory_plugin_store(home_.store()));
  EXPECT_EQ(live_objects(), (Rows{{"o1", "from backup"}}));
}

TEST(RestoreMcpQueue, CountsUnansweredWritesAndResetsWithoutAuditWhenNoneDropped) {
  auto conn = testing::open_at_version(38);
  queue_mcp_writes(*conn, 2);
  exec(*conn,
       "INSERT INTO objects (id, type, created_at, updated_at) VALUES ('o', 'note', 1, 1);"
       "INSERT INTO history (object_id, ts, patch) VALUES ('o', 1, '{}');"
       "INSERT INTO mcp_write_undo VALUES (last_insert_rowid(), 1, '{}');");
  EXPECT_EQ(mcp::count_pending_mcp_writes(*conn).value_or(0), 2u);
  ASSERT_TRUE(mcp::reset_mcp_write_queue(*conn, 0));
  EXPECT_EQ(column(*conn, "SELECT COUNT(*) FROM mcp_write_requests UNION ALL "
                          "SELECT COUNT(*) FROM mcp_write_events UNION ALL "
                          "SELECT COUNT(*) FROM mcp_write_session UNION ALL "
                          "SELECT COUNT(*) FROM mcp_write_undo"),
            (std::vector<std::string>{"0", "0", "0", "1"}));
  // No audit row, and the cleanup tables were not even needed.
  EXPECT_EQ(scalar(*conn, "SELECT COUNT(*) FROM sqlite_schema WHERE name = 'mcp_cleanup_audit'"),
            "0");
  EXPECT_EQ(mcp::dropped_writes_outcome(1), "Backup restore dropped 1 queued MCP write(s).");
}

}  // namespace
}  // namespace corvane::db
