// The migration runner, opening a workspace file, and an upgrade from a file
// written by an older release.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/database.h"
#include "db/outbox_trigger.h"
#include "db/read_indexes.h"
#include "db/schema_fixture.h"

namespace corvane::db {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::column;
using testing::exec;
using testing::open_at_version;
using testing::query;
using testing::Rows;
using testing::scalar;
using testing::TempDir;

// Binary mode keeps the bytes exact. A path that cannot be read gives an empty string, not an
// error, so two unreadable files would compare equal.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(MigrationRunner, FileAtOrAboveCurrentVersionIsLeftUnchanged) {
  // 38 is the current version, 39 and 120 are newer ones. The file holds nothing but its version
  // row, so any table, index or trigger added on opening would show.
  for (int stored : {38, 39, 120}) {
    TempDir dir;
    const std::string path = dir.file("corvane.db");
    {
      // Opened through the plain connection, because open_database would build the whole schema
      // before the version row could be planted.
      auto conn = sqlite::Connection::open(path);
      ASSERT_TRUE(conn);
      exec(**conn, "CREATE TABLE schema_version (version INTEGER NOT NULL);"
                   "INSERT INTO schema_version VALUES (" + std::to_string(stored) + ")");
    }
    // Read only after the block above has closed its connection, so the file is complete and no
    // one is still writing to it.
    const std::string before = file_bytes(path);
    auto conn = open_database(path);
    ASSERT_TRUE(conn) << conn.error().to_string();
    // The one entry is schema_version itself. Even at 38, where opening normally restores indexes
    // and the outbox trigger, a file without the tables they belong to gets neither, and opening
    // still succeeds.
    EXPECT_EQ(scalar(**conn, "SELECT count(*) FROM sqlite_master"), "1") << stored;
    // SQLite keeps this setting per connection and not in the file, so it has to be switched on
    // even when no migration step runs.
    EXPECT_EQ(scalar(**conn, "PRAGMA foreign_keys"), "1");
    // Closes the connection before the file is read again, so that anything written on closing is
    // part of the comparison.
    conn->reset();
    EXPECT_EQ(file_bytes(path), before) << stored;
  }
}

TEST(MigrationRunner, ReopeningACurrentFileChangesNothing) {
  TempDir dir;
  const std::string path = dir.file("corvane.db");
  // The first open creates the file and runs the steps. Its result is a temporary that dies with
  // this statement, so the connection is closed before the bytes are read.
  ASSERT_TRUE(open_database(path));
  const std::string before = file_bytes(path);
  auto again = open_database(path);
  ASSERT_TRUE(again) << again.error().to_string();
  again->reset();
  EXPECT_EQ(file_bytes(path), before);
}

TEST(MigrationRunner, ReopeningACurrentFileRestoresAMissingReadIndex) {
  // A fresh file for each name means exactly one index is missing at a time, and a failure points
  // to that index.
  for (std::string_view dropped : kReadIndexNames) {
    TempDir dir;
    const std::string path = dir.file("corvane.db");
    {
      auto conn = open_database(path);
      ASSERT_TRUE(conn) << conn.error().to_string();
      exec(**conn, "DROP INDEX " + std::string(dropped));
    }
    auto conn = open_database(path);
    ASSERT_TRUE(conn) << conn.error().to_string();
    EXPECT_EQ(scalar(**conn, "SELECT count(*) FROM sqlite_master WHERE name = '" + std::string(dropped) + "'"), "1");
    EXPECT_EQ(scalar(**conn, "PRAGMA foreign_keys"), "1");
  }
}

// A file whose outbox trigger copies the event's time as it is (as schema
// step 22 writes it) gets the trigger that stores whole milliseconds when
// it is opened; its version stays.
TEST(MigrationRunner, ReopeningAFileReplacesTheOutboxTriggerOfStep22) {
  TempDir dir;
  const std::string path = dir.file("corvane.db");
  {
    auto conn = open_database(path);
    ASSERT_TRUE(conn) << conn.error().to_string();
    // The old trigger goes in under the same name, so a check that looks only for the name would
    // find it present and keep it. The SQL text has to be compared.
    exec(**conn,
         "DROP TRIGGER sync_outbox_integration_event;"
         "CREATE TRIGGER sync_outbox_integration_event AFTER INSERT ON integration_events BEGIN "
         "INSERT OR IGNORE INTO sync_outbox (event_id, operation_id, event, object_id, object_type, occurred_at, "
         "payload) VALUES (new.id, COALESCE((SELECT value FROM sync_state WHERE key = 'device_id'), 'pending') "
         "|| ':event:' || new.id, new.event, new.object_id, new.object_type, new.occurred_at, new.payload); END;");
  }
  auto conn = open_database(path);
  ASSERT_TRUE(conn) << conn.error().to_string();
  EXPECT_EQ(scalar(**conn, "SELECT sql FROM sqlite_master WHERE name = 'sync_outbox_integration_event'"),
            kOutboxTriggerSql);
  EXPECT_EQ(scalar(**conn, "SELECT version FROM schema_version"), "38");
  // Inserting an object records an event, which in turn fires the outbox trigger. The time follows
  // updated_at: 0.25 is stored as integer 0, while created_at would have given 1 and a plain copy
  // would not be an integer.
  exec(**conn, "INSERT INTO objects (id, type, created_at, updated_at) VALUES ('q', 'note', 1, 0.25)");
  EXPECT_EQ(scalar(**conn, "SELECT typeof(occurred_at) || ' ' || occurred_at FROM sync_outbox WHERE object_id = 'q'"),
            "integer 0");
}

TEST(MigrationRunner, VersionThirtySevenRunsOnlyTheLastStep) {
  auto conn = open_at_version(37);
  // A marker that any re-run of an earlier seeding step would not touch, but
  // that shows the file was not rebuilt.
  exec(*conn, "INSERT INTO objects (id, type, updated_at) VALUES ('keep', 'note', 1)");
  ASSERT_TRUE(run_migrations(*conn));
  // Matches the whole column, so the single version row was updated in place and no second one was
  // added.
  EXPECT_THAT(column(*conn, "SELECT version FROM schema_version"), ElementsAre("38"));
  EXPECT_THAT(column(*conn, "SELECT name FROM pragma_table_info('markdown_open_imports')"),
              ElementsAre("path_key", "note_id", "source_hash", "legacy_notice_seen"));
  EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM objects"), "1");
}

TEST(MigrationRunner, RowOfZeroRunsEveryStepAndKeepsTwoRows) {
  auto conn = sqlite::Connection::open(":memory:");
  ASSERT_TRUE(conn);
  exec(**conn, "CREATE TABLE schema_version (version INTEGER NOT NULL);"
               "INSERT INTO schema_version VALUES (0)");
  auto r = run_migrations(**conn);
  ASSERT_TRUE(r) << r.error().to_string();
  // The run adds a version row of its own beside the planted 0, and both must end at 38, so it
  // does not matter which of them a later open reads.
  EXPECT_THAT(column(**conn, "SELECT version FROM schema_version"), ElementsAre("38", "38"));
  EXPECT_EQ(scalar(**conn, "SELECT count(*) FROM types"), "18");
}

TEST(MigrationRunner, FailingStepLeavesThePreviousVersion) {
  struct Case {
    int prepared_at;
    const char* obstacle;  // makes the next step's first statement fail
    const char* error;
  };
  const std::vector<Case> cases = {
      {37, "ALTER TABLE markdown_open_imports ADD COLUMN legacy_notice_seen INTEGER",
       "duplicate column name: legacy_notice_seen"},
      {20, "CREATE TABLE plugin_registry (x)", "table plugin_registry already exists"},
      {0, "CREATE TABLE objects (x)", "table objects already exists"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.file("corvane.db");
    {
      // Case 0 starts from a file with no schema at all, not even schema_version; the other cases
      // start from a file already migrated to the given version.
      std::unique_ptr<sqlite::Connection> conn =
          c.prepared_at == 0 ? std::move(*sqlite::Connection::open(path))
                             : open_at_version(c.prepared_at, path);
      ASSERT_TRUE(conn);
      exec(*conn, c.obstacle);
    }
    auto opened = open_database(path);
    ASSERT_FALSE(opened) << c.prepared_at;
    EXPECT_EQ(opened.error().to_string(), c.error);
    // A plain connection again, since open_database would retry the step and fail on the same
    // obstacle.
    auto conn = sqlite::Connection::open(path);
    ASSERT_TRUE(conn);
    // With prepared_at 20, step 21 fails and the file must still say 20. For case 0 this also
    // shows that the version table and its 0 row are in place before the first step and outlive
    // its failure.
    EXPECT_EQ(scalar(**conn, "SELECT version FROM schema_version"),
              std::to_string(c.prepared_at));
  }
}

TEST(MigrationRunner, FailingStep33LeavesNoOpenTransactionBehind) {
  auto conn = open_at_version(32);
  exec(*conn, "INSERT INTO objects (id, type, updated_at) VALUES ('o', 'note', 1);"
              "INSERT INTO sync_conflict_undo VALUES ('t', 'o', 'o', 'c', 's1', 's2');"
              // The step's CREATE TABLE, right after its BEGIN, now fails.
              "CREATE TABLE sync_conflict_undo_with_missing_copy (x)");
  auto r = run_migrations(*conn);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "table sync_conflict_undo_with_missing_copy already exists");
  // Checked on the connection that ran the step, because closing it would roll back a leftover
  // transaction and hide it. Later writes on such a connection would silently join that
  // transaction.
  EXPECT_FALSE(conn->in_transaction());
  EXPECT_EQ(scalar(*conn, "SELECT version FROM schema_version"), "32");
  EXPECT_EQ(query(*conn, "SELECT token, copy_id FROM sync_conflict_undo"), (Rows{{"t", "o"}}));
}

TEST(MigrationRunner, NegativeVersionIsRefused) {
  auto conn = sqlite::Connection::open(":memory:");
  ASSERT_TRUE(conn);
  exec(**conn, "CREATE TABLE schema_version (version INTEGER NOT NULL);"
               "INSERT INTO schema_version VALUES (-1)");
  auto r = run_migrations(**conn);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().to_string(), HasSubstr("-1"));
  // Still only schema_version: the refusal comes before any step, whereas a stored 0 runs them
  // all.
  EXPECT_EQ(scalar(**conn, "SELECT count(*) FROM sqlite_master"), "1");
}

TEST(MigrationOpen, UnopenablePathsFailWithTheDatabaseError) {
  TempDir dir;
  // SQLite can create a missing file but not a missing folder.
  EXPECT_FALSE(open_database(dir.file("missing/corvane.db")));
  {
    std::ofstream text(dir.file("text.db"));
    for (int i = 0; i < 100; ++i) {
      text << "this is not a database, only some text\n";
    }
  }
  // SQLite does not read the header when it opens a file, so this error appears with the first
  // statement that is run, and open_database must pass it on.
  auto not_db = open_database(dir.file("text.db"));
  ASSERT_FALSE(not_db);
  EXPECT_EQ(not_db.error().to_string(), "file is not a database");
  // The explicit length keeps the zero byte in the string. Without it the path would end there and
  // become the usable name "a".
  EXPECT_FALSE(open_database(std::string("a\0b", 3)));
}

// A file as an older release left it: version 26, document content with media
// referenced through the asset protocol's web-view address.
TEST(MigrationUpgrade, Version26FileGetsMarkdownAndRelativeMediaReferences) {
  TempDir dir;
  const std::string path = dir.file("corvane.db");
  const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  // Percent-encoded Windows path: %3A is a colon and %5C a backslash. Of all this only the file
  // name should survive, as media/ followed by the uuid and .png.
  const std::string asset_src =
      "https://asset.localhost/C%3A%5CUsers%5Cada%5CAppData%5CRoaming%5Ccom.corvane.app%5Cmedia%5C" +
      uuid + ".png";
  const std::string document =
      R"({"type":"doc","content":[{"type":"heading","attrs":{"level":2},"content":[{"type":"text","text":"Trip"}]},)"
      R"({"type":"paragraph","content":[{"type":"text","text":"See "},{"type":"text","marks":[{"type":"bold"}],"text":"this"}]},)"
      R"({"type":"image","attrs":{"src":")" + asset_src + R"(","alt":"map"}},{"type":"paragraph"}]})";
  {
    auto conn = open_at_version(26, path);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->execute(
        "INSERT INTO objects (id, type, title, content, props, created_at, updated_at) VALUES "
        "('doc', 'note', 'Trip', ?1, ?2, 10, 1234), "
        "('md', 'note', 'Plain', 'already *markdown*', '{}', 10, 99), "
        "('empty', 'note', 'Empty', '{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\"}]}', "
        "'{}', 10, 77)",
        {document, R"({"cover":")" + asset_src + R"("})"}));
    // The inserts above fired the triggers themselves. Both tables are emptied so that what is
    // counted later comes from the upgrade alone.
    exec(*conn, "DELETE FROM integration_events; DELETE FROM sync_outbox");
  }
  auto opened = open_database(path);
  ASSERT_TRUE(opened) << opened.error().to_string();
  auto& db = **opened;
  // updated_at must keep its old value through the rewrite. The empty paragraphs leave no text
  // behind, and content that is not a JSON document stays as it is.
  EXPECT_EQ(query(db, "SELECT id, content, props, updated_at FROM objects ORDER BY id"),
            (Rows{{"doc", "## Trip\nSee **this**\n![map](media/" + uuid + ".png)",
                   R"({"cover":"media/)" + uuid + R"(.png"})", "1234"},
                  {"empty", "", "{}", "77"},
                  {"md", "already *markdown*", "{}", "99"}}));
  // One update per rewritten object and step, each seen by the feed, the
  // outbox and the full-text index.
  EXPECT_EQ(query(db, "SELECT event, object_id, occurred_at FROM integration_events ORDER BY id"),
            (Rows{{"object.updated", "doc", "1234"},
                  {"object.updated", "doc", "1234"},
                  {"object.updated", "empty", "77"}}));
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM sync_outbox WHERE state = 'pending'"), "3");
  // The word stands in the image's alt text and not in a title, so a match means the content is
  // indexed and its rowid still leads to the object.
  EXPECT_EQ(scalar(db, "SELECT o.id FROM objects_fts f JOIN objects o ON o.rowid = f.rowid "
                       "WHERE objects_fts MATCH 'map'"),
            "doc");
}

}  // namespace
}  // namespace corvane::db
