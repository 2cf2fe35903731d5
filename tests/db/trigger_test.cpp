// What the triggers on objects and on the change feed leave behind, and step
// 17, which put the feed triggers in their current form.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/database.h"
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

// A failed open is recorded with EXPECT_TRUE, since the ASSERT macros cannot be used in a function
// that returns a value. The result is then null.
std::unique_ptr<sqlite::Connection> open_new() {
  auto conn = open_database(":memory:");
  EXPECT_TRUE(conn) << conn.error().to_string();
  return conn ? std::move(*conn) : nullptr;
}

// Gives the ids of the objects that the full-text index finds for a term. The term is pasted into
// the SQL text, so it must hold no quote mark. The join by rowid means that an entry counts only
// while its object exists.
std::vector<std::string> fts_hits(sqlite::Connection& db, const std::string& term) {
  return column(db, "SELECT o.id FROM objects_fts f JOIN objects o ON o.rowid = f.rowid WHERE "
                    "objects_fts MATCH '" + term + "' ORDER BY o.id");
}

// Walks one object through insert, update and delete inside an open transaction. All results are
// read before the commit, which shows that the triggers do their work at once and not at the end.
TEST(TriggerObjectWrites, LeaveEventsOutboxEntriesAndIndexInTheSameTransaction) {
  auto conn = open_new();
  auto& db = *conn;
  // This id becomes the first part of each operation_id in the outbox, as in "D:event:1".
  exec(db, "INSERT INTO sync_state (key, value) VALUES ('device_id', 'D')");

  exec(db, "BEGIN");
  exec(db, R"(INSERT INTO objects (id, type, title, props, created_at, updated_at) VALUES
      ('a', 'note', 'Alpha', '{"k":1,"_projectCalendarEvents":[{"x":1}]}', 100, 100))");
  exec(db, "UPDATE objects SET title = 'Beta', updated_at = 200 WHERE id = 'a'");
  EXPECT_EQ(fts_hits(db, "Beta"), std::vector<std::string>{"a"});
  EXPECT_TRUE(fts_hits(db, "Alpha").empty());
  exec(db, "DELETE FROM objects WHERE id = 'a'");
  EXPECT_TRUE(fts_hits(db, "Beta").empty());
  // The member _projectCalendarEvents is left out of the payloads. The delete event carries the
  // title alone, and its time is 200, the last updated_at of the object, since a delete brings no
  // time of its own.
  const Rows events = {
      {"1", "object.created", "a", "note", "100", R"({"title":"Alpha","props":{"k":1}})"},
      {"2", "object.updated", "a", "note", "200", R"({"title":"Beta","props":{"k":1}})"},
      {"3", "object.deleted", "a", "note", "200", R"({"title":"Beta"})"},
  };
  EXPECT_EQ(query(db, "SELECT id, event, object_id, object_type, occurred_at, payload FROM "
                      "integration_events ORDER BY id"),
            events);
  // The outbox must repeat each event field for field, with no attempts made yet and the state
  // pending, so the expected rows are built from the events above.
  Rows outbox;
  for (const auto& e : events) {
    outbox.push_back({e[0], "D:event:" + e[0], e[1], e[2], e[3], e[4], e[5], "0", "pending"});
  }
  EXPECT_EQ(query(db, "SELECT event_id, operation_id, event, object_id, object_type, occurred_at, "
                      "payload, attempts, state FROM sync_outbox ORDER BY event_id"),
            outbox);
  exec(db, "COMMIT");

  // A rolled-back write leaves nothing anywhere.
  exec(db, "BEGIN; INSERT INTO objects (id, type, title, updated_at) VALUES ('b', 'note', 'Gamma', 5)");
  EXPECT_EQ(fts_hits(db, "Gamma"), std::vector<std::string>{"b"});
  exec(db, "ROLLBACK");
  // The three events committed before are still there, and the insert of b added none.
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM integration_events"), "3");
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM sync_outbox"), "3");
  EXPECT_TRUE(fts_hits(db, "Gamma").empty());
}

TEST(TriggerObjectWrites, OutboxUsesPendingWithoutDeviceAndCopiesAnEventOnce) {
  auto conn = open_new();
  auto& db = *conn;
  exec(db, "INSERT INTO objects (id, type, updated_at) VALUES ('a', 'note', 7)");
  // With no device_id in sync_state the word "pending" takes its place in the operation id.
  EXPECT_EQ(scalar(db, "SELECT operation_id FROM sync_outbox"), "pending:event:1");
  // The trigger has already stored event 1. A second row for the same event is ignored even though
  // its operation_id differs, so copying an event again does no harm.
  exec(db, "INSERT OR IGNORE INTO sync_outbox (event_id, operation_id, event, object_type, "
           "occurred_at) VALUES (1, 'other', 'object.created', 'note', 7)");
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM sync_outbox"), "1");
}

TEST(TriggerObjectWrites, UpdateWithoutChangeStillAddsAnEventAndReindexes) {
  auto conn = open_new();
  auto& db = *conn;
  exec(db, "INSERT INTO objects (id, type, title, updated_at) VALUES ('a', 'note', 'Alpha', 9)");
  // Sets a column to its own value. The update trigger fires all the same, and the event takes its
  // time from updated_at, which is still 9.
  exec(db, "UPDATE objects SET props = props WHERE id = 'a'");
  exec(db, "UPDATE objects SET props = '{\"p\":2}' WHERE id = 'a'");
  EXPECT_EQ(query(db, "SELECT event, occurred_at FROM integration_events ORDER BY id"),
            (Rows{{"object.created", "9"}, {"object.updated", "9"}, {"object.updated", "9"}}));
  // Each update replaced the entry rather than adding one beside it.
  EXPECT_EQ(fts_hits(db, "Alpha"), std::vector<std::string>{"a"});
  // A command to the full-text table, not a row: SQLite checks the index and makes the statement
  // fail if it finds it inconsistent.
  exec(db, "INSERT INTO objects_fts(objects_fts) VALUES ('integrity-check')");
}

// The triggers run as part of the statement that fires them. An error inside one therefore undoes
// the object row too, and no object is stored without its event.
TEST(TriggerObjectWrites, InvalidPropsOrMissingTimeFailTheWholeStatement) {
  auto conn = open_new();
  auto& db = *conn;
  auto bad_props =
      db.execute("INSERT INTO objects (id, type, props, updated_at) VALUES ('a', 'note', 'nope', 1)");
  ASSERT_FALSE(bad_props);
  EXPECT_THAT(bad_props.error().to_string(), HasSubstr("malformed JSON"));
  auto no_time = db.execute("INSERT INTO objects (id, type) VALUES ('b', 'note')");
  ASSERT_FALSE(no_time);
  // The insert names no updated_at, and the error comes from the event table, whose occurred_at is
  // filled from it. The message thus names a table that the caller did not write to.
  EXPECT_EQ(no_time.error().to_string(),
            "NOT NULL constraint failed: integration_events.occurred_at");
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM objects"), "0");
  EXPECT_TRUE(fts_hits(db, "nope").empty());
}

// One insert more than the feed holds: 2001 objects make events 1 to 2001, and event 1 is dropped.
TEST(TriggerFeed, KeepsTheNewest2000EventsWhileTheOutboxKeepsAll) {
  auto conn = open_new();
  auto& db = *conn;
  exec(db, "BEGIN");
  auto insert = db.prepare("INSERT INTO objects (id, type, updated_at) VALUES (?1, 'note', ?2)");
  ASSERT_TRUE(insert);
  for (int i = 1; i <= 2001; ++i) {
    ASSERT_TRUE(insert->bind({std::to_string(i), std::int64_t{i}}));
    ASSERT_TRUE(insert->execute());
    // A statement that has run must be reset before SQLite accepts new values for it.
    insert->reset();
  }
  exec(db, "COMMIT");
  EXPECT_EQ(query(db, "SELECT min(id), max(id), count(*) FROM integration_events"),
            (Rows{{"2", "2001", "2000"}}));
  // Pruning the feed takes nothing from the outbox, so an event that left the feed can still be
  // sent.
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM sync_outbox"), "2001");
}

TEST(TriggerContentIndex, EntriesGoWheneverContentMayHaveChanged) {
  // The write may hold several statements. The flag tells whether the index rows of object o are
  // still there afterwards.
  struct Case {
    const char* name;
    const char* write;
    bool entries_remain;
  };
  // What counts is a changed value, not a mention of the column: writing the same content keeps
  // the entries. The last case plants entries while no object o exists, and the insert must clear
  // them so that the new object does not inherit them.
  const std::vector<Case> cases = {
      {"title", "UPDATE objects SET title = 'T2', props = '{\"a\":1}' WHERE id = 'o'", true},
      {"same content", "UPDATE objects SET content = 'body' WHERE id = 'o'", true},
      {"new content", "UPDATE objects SET content = 'other' WHERE id = 'o'", false},
      {"delete", "DELETE FROM objects WHERE id = 'o'", false},
      {"insert over stale entries",
       "DELETE FROM objects WHERE id = 'o'; "
       "INSERT INTO content_index_sources VALUES ('o'); "
       "INSERT INTO content_index_entries VALUES ('o', 0, 'tag', 'x', 'x', NULL, NULL, 1); "
       "INSERT INTO objects (id, type, content, updated_at) VALUES ('o', 'note', 'body', 2)",
       false},
  };
  for (const Case& c : cases) {
    auto conn = open_new();
    auto& db = *conn;
    // The source p belongs to no object here. It stays in every case, which shows that the
    // triggers clear just the id being written.
    exec(db, "INSERT INTO objects (id, type, title, content, updated_at) "
             "VALUES ('o', 'note', 'T', 'body', 1);"
             "INSERT INTO content_index_sources VALUES ('o');"
             "INSERT INTO content_index_entries VALUES ('o', 0, 'heading', 'H', 'h', 1, NULL, 1);"
             "INSERT INTO content_index_sources VALUES ('p');");
    exec(db, c.write);
    const std::string expected = c.entries_remain ? "1" : "0";
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM content_index_entries WHERE object_id = 'o'"),
              expected)
        << c.name;
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM content_index_sources WHERE object_id = 'o'"),
              expected)
        << c.name;
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM content_index_sources WHERE object_id = 'p'"), "1");
  }
}

TEST(TriggerCascades, DeletingAnObjectOrHistoryEntryTakesItsRowsAlong) {
  auto conn = open_new();
  auto& db = *conn;
  // The rows are paired so that one of each kind hangs on a deleted object and one on a kept
  // object. In sync_conflicts the first row loses the object in its first column, the second row
  // the one in its second.
  exec(db, R"(INSERT INTO objects (id, type, updated_at) VALUES ('orig', 'note', 1), ('copy', 'note', 1),
                 ('other', 'note', 1), ('keep', 'note', 1);
      INSERT INTO sync_local_marks VALUES ('copy', 5), ('keep', 6);
      INSERT INTO sync_conflicts VALUES ('copy', 'other', '["title"]'), ('keep', 'orig', '["content"]');
      INSERT INTO sync_conflict_undo VALUES ('t1', 'other', 'copy', 'c', 's', 's'),
                                            ('t2', 'orig', 'keep', 'c', 's', 's');
      INSERT INTO markdown_open_imports (path_key, note_id) VALUES ('k1', 'copy'), ('k2', 'keep');
      INSERT INTO history (object_id, ts, patch) VALUES ('keep', 1, '{}'), ('keep', 2, '{}');
      INSERT INTO mcp_write_undo VALUES (1, 1, '{}'), (2, 2, '{}');)");
  exec(db, "DELETE FROM objects WHERE id IN ('copy', 'orig')");
  EXPECT_THAT(column(db, "SELECT object_id FROM sync_local_marks"), ElementsAre("keep"));
  // Losing either side is enough to remove a conflict: copy takes the first row along, orig the
  // second.
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM sync_conflicts"), "0");
  // The undo row whose copy went stays with its original.
  EXPECT_THAT(column(db, "SELECT token FROM sync_conflict_undo"), ElementsAre("t1"));
  EXPECT_THAT(column(db, "SELECT path_key FROM markdown_open_imports"), ElementsAre("k2"));
  // The first history row has id 1, and the undo row that refers to it goes with it.
  exec(db, "DELETE FROM history WHERE id = 1");
  EXPECT_THAT(column(db, "SELECT history_id FROM mcp_write_undo"), ElementsAre("2"));

  // This table accepts a row with id 1; the CHECK constraint turns down id 2.
  exec(db, "INSERT INTO mcp_write_session VALUES (1, 's', 1)");
  auto second = db.execute("INSERT INTO mcp_write_session VALUES (2, 's', 1)");
  ASSERT_FALSE(second);
  EXPECT_THAT(second.error().to_string(), HasSubstr("CHECK constraint failed"));
}

// Starts at version 16 to get data written by the older triggers, then runs step 17 and checks
// three things: old events, stored history and the triggers that replace the former ones.
TEST(TriggerStep17, CleansStoredEventsAndHistoryAndPrunesTheFeed) {
  auto conn = open_at_version(16);
  auto& db = *conn;
  // The triggers of step 12 still copy props whole.
  exec(db, R"(INSERT INTO objects (id, type, title, props, updated_at)
              VALUES ('a', 'note', 'A', '{"k":1,"_projectCalendarEvents":[1]}', 5))");
  EXPECT_EQ(scalar(db, "SELECT payload FROM integration_events"),
            R"({"title":"A","props":{"k":1,"_projectCalendarEvents":[1]}})");
  // Adds events 2 to 2002 after the one made by the insert. Of these 2002, the newest 2000 stay,
  // which are 3 to 2002.
  exec(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2001) "
           "INSERT INTO integration_events (event, object_id, object_type, occurred_at) "
           "SELECT 'object.updated', 'x', 'note', i FROM n");
  // In a history patch, props is a string that itself holds JSON. The hidden member can be removed
  // only by parsing that inner text and writing it again.
  const std::string hidden =
      R"({"title":"A","props":"{\"z\":1,\"_projectCalendarEvents\":[2],\"b\":{\"d\":1,\"c\":2}}","ts":1})";
  // The odd spacing is on purpose: if the step rewrote a patch that has nothing to remove, the
  // spaces would be lost and the comparison would fail.
  const std::string plain = R"({ "title": "B", "props": "{\"z\": 1}" })";
  ASSERT_TRUE(db.execute("INSERT INTO history (object_id, ts, patch) VALUES ('a', 1, ?1), "
                         "('b', 1, ?2), ('c', 1, 'not json'), ('d', 1, '{\"props\":{}}')",
                         {hidden, plain}));
  exec(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 35) "
           "INSERT INTO history (object_id, ts, patch) SELECT 'many', i, 'p' || i FROM n");

  auto r = run_migrations_to(db, 17);
  ASSERT_TRUE(r) << r.error().to_string();

  EXPECT_EQ(query(db, "SELECT min(id), max(id), count(*) FROM integration_events"),
            (Rows{{"3", "2002", "2000"}}));
  // Only the patch of a changes, and writing it anew sorts the keys at both levels. The others
  // stay byte for byte, including the one that is not JSON and the one whose props is an object.
  EXPECT_EQ(query(db, "SELECT object_id, patch FROM history WHERE object_id != 'many' ORDER BY id"),
            (Rows{{"a", R"({"props":"{\"b\":{\"c\":2,\"d\":1},\"z\":1}","title":"A","ts":1})"},
                  {"b", plain},
                  {"c", "not json"},
                  {"d", R"({"props":{}})"}}));
  // The 35 entries of one object shrink to the newest 30, so timestamps 1 to 5 go.
  EXPECT_EQ(query(db, "SELECT min(ts), max(ts), count(*) FROM history WHERE object_id = 'many'"),
            (Rows{{"6", "35", "30"}}));

  // The first event was pruned; a new one carries props without the member.
  exec(db, "UPDATE objects SET title = 'A2' WHERE id = 'a'");
  EXPECT_EQ(scalar(db, "SELECT payload FROM integration_events ORDER BY id DESC LIMIT 1"),
            R"({"title":"A2","props":{"k":1}})");
}

// With just two events nothing is pruned, so the cleaning of the payloads can be seen by itself. A
// payload that does not parse is left alone and does not stop the step.
TEST(TriggerStep17, StripsTheHiddenMemberFromEventsStillInTheFeed) {
  auto conn = open_at_version(16);
  auto& db = *conn;
  exec(db, R"(INSERT INTO objects (id, type, title, props, updated_at)
              VALUES ('a', 'note', 'A', '{"_projectCalendarEvents":[1],"k":1}', 5);
              INSERT INTO integration_events (event, object_id, object_type, occurred_at, payload)
              VALUES ('object.updated', 'a', 'note', 6, 'not json'))");
  ASSERT_TRUE(run_migrations_to(db, 17));
  EXPECT_THAT(column(db, "SELECT payload FROM integration_events ORDER BY id"),
              ElementsAre(R"({"title":"A","props":{"k":1}})", "not json"));
}

}  // namespace
}  // namespace corvane::db
