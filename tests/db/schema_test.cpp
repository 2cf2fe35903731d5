// The shape of a new workspace file and the SQL and field steps that build it.
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/json.h"
#include "db/database.h"
#include "db/migrations.h"
#include "db/schema_fields.h"
#include "db/schema_fixture.h"

namespace corvane::db {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAreArray;
using testing::column;
using testing::exec;
using testing::open_at_version;
using testing::query;
using testing::Rows;
using testing::scalar;
using testing::TempDir;

// Opens a real file through open_database instead of run_migrations_to, so the lists below cover
// the numbered steps and whatever the open adds on top. They are exact in both directions: a new
// step that adds or drops a table, column, index or trigger has to change them too, along with the
// version. The folder is declared before the connection, so the connection is destroyed first and
// the folder is removed after it.
TEST(SchemaNewFile, HasEveryTableIndexAndTriggerAtVersion38) {
  TempDir dir;
  auto conn = open_database(dir.file("corvane.db"));
  ASSERT_TRUE(conn) << conn.error().to_string();
  auto& db = **conn;

  // ElementsAre with one value also pins the row count: a second row left in schema_version would
  // fail here even if it held the same number.
  EXPECT_THAT(column(db, "SELECT version FROM schema_version"), ElementsAre("38"));

  // Columns in declaration order, which also shows that the ALTERs ran.
  const std::map<std::string, std::vector<std::string>> tables = {
      {"schema_version", {"version"}},
      {"objects",
       {"id", "type", "title", "content", "props", "created_at", "updated_at", "archived_at",
        "trashed_at"}},
      {"relations", {"from_id", "to_id", "kind"}},
      {"types", {"name", "schema", "icon", "color"}},
      {"history", {"id", "object_id", "ts", "patch", "source", "writer", "session_start"}},
      {"objects_fts", {"title", "content"}},
      {"integration_events",
       {"id", "event", "object_id", "object_type", "occurred_at", "payload"}},
      {"data_sources", {"id", "name", "definition", "created_at", "updated_at"}},
      {"sync_state", {"key", "value"}},
      {"sync_tombstones", {"object_id", "deleted_at"}},
      {"sync_relation_state", {"from_id", "to_id", "kind", "created_at"}},
      {"sync_relation_tombstones", {"from_id", "to_id", "kind", "deleted_at"}},
      {"plugin_registry",
       {"plugin_id", "version", "source", "install_path", "manifest", "verified", "state",
        "last_error", "installed_at", "updated_at", "user_trusted"}},
      {"sync_outbox",
       {"event_id", "operation_id", "event", "object_id", "object_type", "occurred_at", "payload",
        "attempts", "state", "last_attempt_at", "acknowledged_at"}},
      {"sync_local_marks", {"object_id", "rev"}},
      {"sync_conflicts", {"copy_id", "original_id", "fields"}},
      {"sync_conflict_undo",
       {"token", "original_id", "copy_id", "content", "original_stamp", "copy_stamp"}},
      {"markdown_open_imports", {"path_key", "note_id", "source_hash", "legacy_notice_seen"}},
      {"content_index_sources", {"object_id"}},
      {"content_index_entries",
       {"object_id", "position", "kind", "value", "folded_value", "level", "checked", "line"}},
      {"mcp_write_requests", {"id", "expires_at", "durable", "request", "response"}},
      {"mcp_write_session", {"id", "session_id", "heartbeat_at"}},
      {"mcp_write_events", {"payload"}},
      {"mcp_write_undo", {"history_id", "updated_at", "patch"}},
  };
  // The map keys serve twice, as the tables whose columns are compared and as the full set of
  // tables that may exist.
  std::vector<std::string> names;
  for (const auto& [name, columns] : tables) {
    names.push_back(name);
    EXPECT_THAT(column(db, "SELECT name FROM pragma_table_info('" + name + "')"),
                ElementsAreArray(columns))
        << name;
  }
  // Leaves out SQLite's own tables and the shadow tables behind the full-text index. In LIKE an
  // underscore stands for exactly one character, so 'objects_fts_%' needs at least one character
  // after "objects_fts" and the objects_fts table itself stays in the result.
  EXPECT_THAT(column(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                         "'sqlite_%' AND name NOT LIKE 'objects_fts_%'"),
              UnorderedElementsAreArray(names));

  // SQLite stores NULL as the sql of the indexes it creates by itself for PRIMARY KEY and UNIQUE
  // constraints. The filter drops those, leaving the ones made by a CREATE INDEX statement.
  EXPECT_THAT(
      column(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"),
      UnorderedElementsAreArray({"idx_relations_to_kind", "idx_relations_from_kind",
                                 "idx_objects_type_updated", "idx_history_object_ts",
                                 "idx_integration_events_cursor", "idx_data_sources_updated",
                                 "idx_plugin_registry_state", "idx_sync_outbox_event",
                                 "idx_sync_outbox_pending", "sync_conflicts_original",
                                 // Added by the open, beside the numbered steps.
                                 "idx_objects_live_updated", "idx_objects_untrashed_updated",
                                 "idx_objects_untrashed_id", "idx_objects_trashed", "idx_objects_title_fold",
                                 "idx_objects_title_non_ascii",
                                 "idx_objects_title_folds_unlike_ascii",
                                 "idx_objects_previous_titles"}));
  // The set must match exactly, so a trigger that a step dropped and failed to recreate shows up,
  // and so does an old one left behind under another name.
  EXPECT_THAT(column(db, "SELECT name FROM sqlite_master WHERE type = 'trigger'"),
              UnorderedElementsAreArray(
                  {"objects_ai", "objects_ad", "objects_au", "integration_objects_insert",
                   "integration_objects_update", "integration_objects_delete",
                   "integration_events_prune", "sync_outbox_integration_event",
                   "content_index_update", "content_index_delete", "content_index_insert"}));

  // After step 33 the undo rows are tied to their original only.
  EXPECT_THAT(column(db, "SELECT \"from\" FROM pragma_foreign_key_list('sync_conflict_undo')"),
              ElementsAre("original_id"));
  // Foreign key enforcement is a setting of the connection and is not stored in the file, so this
  // checks what open_database set on this connection.
  EXPECT_EQ(scalar(db, "PRAGMA foreign_keys"), "1");
  // integrity_check gives the single row "ok" when it finds nothing; otherwise its first row
  // describes a problem, which then appears in the failure message.
  EXPECT_EQ(scalar(db, "PRAGMA integrity_check"), "ok");
}

// Schemas are compared as text, not as parsed JSON, so the order of keys and of options counts.
// The activity_entry row has "type" before "options" while the other select fields have "options"
// first; reordering either form fails the test although the JSON means the same.
TEST(SchemaTypes, BuiltInTypesOfANewFileMatchTheirDefinitions) {
  auto conn = open_database(":memory:");
  ASSERT_TRUE(conn) << conn.error().to_string();
  // In order of insertion: the SQL seeds, then the types of the code steps.
  const Rows expected = {
      {"note", R"({"fields":{"tags":{"type":"tags"}}})", "\U0001F4DD", "#6b7280"},
      {"task",
       R"({"fields":{"actualEffort":{"type":"number"},"assignee":{"type":"people"},)"
       R"("cycleId":{"type":"text"},"due":{"type":"date"},"estimate":{"type":"number"},)"
       R"("milestoneId":{"type":"text"},"priority":{"options":["none","low","medium","high",)"
       R"("urgent"],"type":"select"},"recurrence":{"options":["none","daily","weekly",)"
       R"("monthly"],"type":"select"},"releaseId":{"type":"text"},"reminder":{"type":"date"},)"
       R"("reportedDate":{"type":"date"},"reporter":{"type":"people"},)"
       R"("startDate":{"type":"date"},"status":{"options":["triage","backlog","todo","open",)"
       R"("assigned","in-progress","pending","waiting","blocked","done","closed","review",)"
       R"("merged"],"type":"select"},"tags":{"type":"tags"},"team":{"type":"text"}}})",
       "\u2705", "#3b82f6"},
      {"todo", R"({"fields":{"done":{"type":"bool"}}})", "\u2611\uFE0F", "#10b981"},
      {"project",
       R"({"fields":{"approvedBudget":{"type":"number"},"baseCurrency":{"type":"text"},)"
       R"("budgetAlertThreshold":{"type":"number"},"due":{"type":"date"},)"
       R"("financeVisibility":{"options":["private","workspace"],"type":"select"},)"
       R"("health":{"options":["on-track","at-risk","off-track"],"type":"select"},)"
       R"("lead":{"type":"people"},"openingCash":{"type":"number"},"owner":{"type":"people"},)"
       R"("plannedBudget":{"type":"number"},"priority":{"options":["none","low","medium",)"
       R"("high","urgent"],"type":"select"},"startDate":{"type":"date"},)"
       R"("status":{"options":["planned","active","pending","on-hold","blocked","completed",)"
       R"("cancelled","closed"],"type":"select"},"tags":{"type":"tags"},)"
       R"("targetDate":{"type":"date"},"team":{"type":"text"},)"
       R"("updateCadence":{"options":["none","weekly","biweekly","monthly"],"type":"select"}}})",
       "\U0001F4C1", "#f59e0b"},
      {"space", R"({"fields":{}})", "\U0001F310", "#8b5cf6"},
      {"folder", R"({"fields":{}})", "\U0001F4C2", "#eab308"},
      {"dashboard", R"({"fields":{}})", "\U0001F4CA", "#ef4444"},
      {"bookmark", R"({"fields":{"url":{"type":"text"}}})", "\U0001F516", "#0ea5e9"},
      {"issue",
       R"({"fields":{"actualEffort":{"type":"number"},"assignee":{"type":"people"},)"
       R"("cycleId":{"type":"text"},"due":{"type":"date"},"estimate":{"type":"number"},)"
       R"("milestoneId":{"type":"text"},"priority":{"options":["none","low","medium","high",)"
       R"("urgent"],"type":"select"},"recurrence":{"options":["none","daily","weekly",)"
       R"("monthly"],"type":"select"},"releaseId":{"type":"text"},"reminder":{"type":"date"},)"
       R"("reportedDate":{"type":"date"},"reporter":{"type":"people"},)"
       R"("severity":{"options":["minor","moderate","major","critical"],"type":"select"},)"
       R"("startDate":{"type":"date"},"status":{"options":["triage","open","assigned",)"
       R"("in-progress","pending","waiting","blocked","resolved","closed"],"type":"select"},)"
       R"("tags":{"type":"tags"},"team":{"type":"text"}}})",
       "\U0001F41E", "#dc2626"},
      {"milestone",
       R"({"fields":{"owner":{"type":"people"},"status":{"options":["planned","in-progress",)"
       R"("completed"],"type":"select"},"targetDate":{"type":"date"}}})",
       "\U0001F3AF", "#8b5cf6"},
      {"cycle",
       R"({"fields":{"capacity":{"type":"number"},"startDate":{"type":"date"},)"
       R"("status":{"options":["planned","active","completed"],"type":"select"},)"
       R"("targetDate":{"type":"date"}}})",
       "\U0001F504", "#0ea5e9"},
      {"release",
       R"({"fields":{"status":{"options":["planned","ready","released"],"type":"select"},)"
       R"("targetDate":{"type":"date"},"version":{"type":"text"}}})",
       "\U0001F680", "#10b981"},
      {"financial_entry",
       R"({"fields":{"amount":{"type":"number"},"attachment":{"type":"text"},)"
       R"("category":{"type":"text"},"currency":{"type":"text"},"date":{"type":"date"},)"
       R"("kind":{"options":["cost","income"],"type":"select"},"milestoneId":{"type":"text"},)"
       R"("recurrence":{"options":["none","weekly","monthly","quarterly","yearly"],)"
       R"("type":"select"},"status":{"options":["planned","approved","paid","cancelled"],)"
       R"("type":"select"},"vendor":{"type":"text"}}})",
       "\u00A4", "#6f8f78"},
      {"time_entry",
       R"({"fields":{"billable":{"type":"bool"},"billableRate":{"type":"number"},)"
       R"("costRate":{"type":"number"},"currency":{"type":"text"},"date":{"type":"date"},)"
       R"("description":{"type":"text"},"hours":{"type":"number"},"person":{"type":"text"}}})",
       "\u25F7", "#6d8299"},
      {"vendor",
       R"({"fields":{"category":{"type":"text"},"email":{"type":"text"},)"
       R"("taxId":{"type":"text"},"url":{"type":"text"}}})",
       "\u25A3", "#8a7d70"},
      {"person",
       R"({"fields":{"accountId":{"type":"text"},"avatar":{"type":"text"},)"
       R"("email":{"type":"text"}}})",
       "@", "#64748b"},
      {"whiteboard", R"({"fields":{}})", "\u25C7", "#ff8a3d"},
      {"activity_entry",
       R"({"fields":{"activityType":{"type":"select","options":["note","current_step",)"
       R"("next_step","client_response","decision"]},"dueDate":{"type":"date"}}})",
       "\U0001F5D2\uFE0F", "#a3852c"},
  };
  // Sorting by rowid makes the insertion order part of the check, so a type seeded by an earlier
  // or later step than before moves its row and fails.
  const Rows actual = query(**conn, "SELECT name, schema, icon, color FROM types ORDER BY rowid");
  // Must stop the test on a mismatch, because the loop below indexes both lists by the size of the
  // expected one.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Comparing row by row names the one type that differs instead of printing both complete
    // tables.
    EXPECT_EQ(actual[i], expected[i]) << "row " << i;
  }
}

// Step 4 treats a trashed value of true or 1 as set: it removes the key from props and copies
// updated_at into trashed_at. The value false, a string such as "yes", and props that are not JSON
// leave the row as it was, and none of them makes the step fail.
TEST(SchemaStep4, TrashFlagInPropsMovesToTrashedAt) {
  auto conn = open_at_version(3);
  auto& db = *conn;
  // Each updated_at is different, so it can act both as the sort key and as proof of where
  // trashed_at came from: the row stamped 100 must end with trashed_at 100, and the one stamped
  // 200 with 200.
  exec(db, R"(INSERT INTO objects (id, type, props, updated_at) VALUES
      ('true', 'note', '{"trashed":true,"a":1}', 100),
      ('one', 'note', '{"a":1,"trashed":1}', 200),
      ('false', 'note', '{"trashed":false,"a":1}', 300),
      ('text', 'note', '{"trashed":"yes"}', 400),
      ('bad', 'note', 'trashed', 500))");
  // The database already stands at version 3, so the rows are in place before step 4 and that step
  // alone works on them.
  ASSERT_TRUE(run_migrations_to(db, 4));
  // The flag is removed wherever it stands in the object: first in 'true' and last in 'one', and
  // both end as {"a":1}. The 'false' row keeps its key, so a cleared flag is not tidied away.
  EXPECT_EQ(query(db, "SELECT id, props, trashed_at FROM objects ORDER BY updated_at"),
            (Rows{{"true", R"({"a":1})", "100"},
                  {"one", R"({"a":1})", "200"},
                  {"false", R"({"trashed":false,"a":1})", "NULL"},
                  {"text", R"({"trashed":"yes"})", "NULL"},
                  {"bad", "trashed", "NULL"}}));
}

// A bookmark type that is already stored keeps its icon and colour, which are chosen here to
// differ from the built-in ones so that an overwrite would show. Its schema is replaced only when
// "fields" is not an object: the array form becomes the url field, while an object holding just
// "link" stays and gains no url.
TEST(SchemaStep4, ExistingBookmarkKeepsIconAndGetsItsSchemaRepaired) {
  for (auto [stored, expected] : std::vector<std::pair<std::string, std::string>>{
           {R"({"fields":[{"name":"url"}]})", R"({"fields":{"url":{"type":"text"}}})"},
           {R"({"fields":{"link":{"type":"text"}}})", R"({"fields":{"link":{"type":"text"}}})"},
       }) {
    // Starts at version 2, so the row is there before steps 3 and 4 both run. Each case needs its
    // own database, because the previous one has already been taken to version 4.
    auto conn = open_at_version(2);
    exec(*conn, "INSERT INTO types (name, schema, icon, color) VALUES ('bookmark', '" + stored +
                    "', 'B', '#000000')");
    ASSERT_TRUE(run_migrations_to(*conn, 4));
    EXPECT_EQ(query(*conn, "SELECT schema, icon, color FROM types WHERE name = 'bookmark'"),
              (Rows{{expected, "B", "#000000"}}));
  }
}

// Step 5 numbers the existing history rows by timestamp, and later rows get ids that were not used
// before, even after the newest row is deleted.
TEST(SchemaStep5, HistoryIdsFollowTimestampsAndAreNeverReused) {
  auto conn = open_at_version(4);
  auto& db = *conn;
  // The rows go in out of time order, 30, 10, 20. Numbering by insertion would give p30 the id 1;
  // numbering by ts gives p10, p20 and p30 the ids 1, 2 and 3.
  exec(db, "INSERT INTO history (object_id, ts, patch) VALUES ('a', 30, 'p30'), ('b', 10, 'p10'), "
           "('a', 20, 'p20')");
  ASSERT_TRUE(run_migrations_to(db, 5));
  EXPECT_EQ(query(db, "SELECT id, ts, patch FROM history ORDER BY id"),
            (Rows{{"1", "10", "p10"}, {"2", "20", "p20"}, {"3", "30", "p30"}}));
  // Removing the highest id is what tells the two schemes apart: a plain integer key would take
  // the largest remaining id, 2, plus one and hand out 3 again. The new row's ts of 5 is the
  // lowest of all, which shows that ts no longer affects ids once the step has run.
  exec(db, "DELETE FROM history WHERE id = 3; INSERT INTO history (object_id, ts, patch) "
           "VALUES ('c', 5, 'p5')");
  // The value 4 means that the table remembers the highest id it ever gave out, as SQLite does for
  // AUTOINCREMENT keys.
  EXPECT_EQ(scalar(db, "SELECT id FROM history WHERE patch = 'p5'"), "4");
}

// Options are compared without regard to case, and an existing spelling is kept: "Merged" counts
// as merged, so only "review" is added. Missing ones go to the end in the order review, merged, as
// the empty list shows. A schema that is not JSON is left alone and the step still succeeds.
TEST(SchemaStep36, TaskStatusesAreAppendedOnlyWhenMissing) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"fields":{"status":{"options":["todo","Merged"]}}})",
       R"({"fields":{"status":{"options":["todo","Merged","review"]}}})"},
      {R"({"fields":{"status":{"options":["REVIEW","merged"]}}})",
       R"({"fields":{"status":{"options":["REVIEW","merged"]}}})"},
      {R"({"fields":{"status":{"options":[]}}})",
       R"({"fields":{"status":{"options":["review","merged"]}}})"},
      {"not json", "not json"},
  };
  for (const auto& [stored, expected] : cases) {
    auto conn = open_at_version(35);
    // The schema is pasted between single quotes, which works only while no case contains a single
    // quote; such a case would need a bound parameter.
    exec(*conn, "UPDATE types SET schema = '" + stored + "' WHERE name = 'task'");
    ASSERT_TRUE(run_migrations_to(*conn, 36));
    EXPECT_EQ(scalar(*conn, "SELECT schema FROM types WHERE name = 'task'"), expected) << stored;
  }
}

// Step 29 has to cope with a history table that already has some of its columns. The first half
// starts with source present, the second with none of the three.
TEST(SchemaStep29, AddsOnlyTheMissingHistoryColumns) {
  auto conn = open_at_version(28);
  auto& db = *conn;
  exec(db, "INSERT INTO history (object_id, ts, patch) VALUES ('a', 1, '{}')");
  // SQLite rejects ADD COLUMN for a name that exists, so the step can succeed here only by looking
  // at the present columns first.
  exec(db, "ALTER TABLE history ADD COLUMN source TEXT");
  ASSERT_TRUE(run_migrations_to(db, 29));
  // Added columns go to the end of the table, so the order shows that source was kept in place and
  // writer and session_start were appended after it.
  EXPECT_THAT(column(db, "SELECT name || ' ' || type FROM pragma_table_info('history')"),
              ElementsAre("id INTEGER", "object_id TEXT", "ts INTEGER", "patch TEXT",
                          "source TEXT", "writer TEXT", "session_start INTEGER"));
  // Running it again is harmless.
  EXPECT_TRUE(migrate_v29_history_columns(db));

  // With no column there beforehand the step adds source itself, and a row written before the step
  // then reads "local" for it, while writer and session_start read NULL.
  auto fresh = open_at_version(28);
  exec(*fresh, "INSERT INTO history (object_id, ts, patch) VALUES ('a', 1, '{}')");
  ASSERT_TRUE(run_migrations_to(*fresh, 29));
  EXPECT_EQ(query(*fresh, "SELECT source, writer, session_start FROM history"),
            (Rows{{"local", "NULL", "NULL"}}));
}

// A schema that already has a tags field is kept character for character, spaces included and
// whatever its type, here "text". Any other is rewritten in compact form with sorted keys. Text
// that is not JSON, or not an object, is replaced entirely, but when only "fields" has the wrong
// shape its neighbours survive, as "z" does.
TEST(SchemaTagsField, AddsTheFieldAndLeavesSchemasThatHaveIt) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      // The task seed: the field added, every object's keys sorted.
      {R"({"fields":{"status":{"type":"select","options":["todo","doing","done"]},)"
       R"("due":{"type":"date"},"priority":{"type":"select","options":["low","med","high"]}}})",
       R"({"fields":{"due":{"type":"date"},"priority":{"options":["low","med","high"],)"
       R"("type":"select"},"status":{"options":["todo","doing","done"],"type":"select"},)"
       R"("tags":{"type":"tags"}}})"},
      {R"({ "fields" : { "tags" : {"type":"text"} } })", R"({ "fields" : { "tags" : {"type":"text"} } })"},
      {R"({"fields":{}})", R"({"fields":{"tags":{"type":"tags"}}})"},
      {"abc", R"({"fields":{"tags":{"type":"tags"}}})"},
      {"null", R"({"fields":{"tags":{"type":"tags"}}})"},
      {"[1,2]", R"({"fields":{"tags":{"type":"tags"}}})"},
      {R"({"z":1,"fields":[1]})", R"({"fields":{"tags":{"type":"tags"}},"z":1})"},
  };
  for (const auto& [stored, expected] : cases) {
    // Version 2 provides the task type to overwrite, and the function is then called directly, so
    // no other step touches the schema between the update and the check.
    auto conn = open_at_version(2);
    ASSERT_TRUE(conn->execute("UPDATE types SET schema = ?1 WHERE name = 'task'", {stored}));
    auto r = ensure_tags_field(*conn, {"task"});
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(scalar(*conn, "SELECT schema FROM types WHERE name = 'task'"), expected) << stored;
  }
}

// A type that is not in the table is passed over, whereas a schema stored as a blob is an error
// that ends the call at that type.
TEST(SchemaTagsField, SkipsMissingTypesAndStopsAtASchemaThatIsNotText) {
  auto conn = open_at_version(22);
  exec(*conn, "DELETE FROM types WHERE name = 'project'");
  ASSERT_TRUE(run_migrations_to(*conn, 23));
  // Three names are asked for and two rows come back: issue and task have the field, and the
  // deleted project type was not created again.
  EXPECT_THAT(column(*conn, "SELECT json_extract(schema, '$.fields.tags.type') FROM types "
                            "WHERE name IN ('task', 'issue', 'project') ORDER BY name"),
              ElementsAre("tags", "tags"));

  auto blob = open_at_version(2);
  // Column affinity does not turn a blob into text in SQLite, so the value keeps its blob type and
  // reading it as text is what fails.
  exec(*blob, "UPDATE types SET schema = x'7b7d' WHERE name = 'task'");
  EXPECT_FALSE(ensure_tags_field(*blob, {"note", "task", "todo"}));
  EXPECT_EQ(scalar(*blob, "SELECT schema FROM types WHERE name = 'note'"),
            R"({"fields":{"tags":{"type":"tags"}}})");
  EXPECT_EQ(scalar(*blob, "SELECT schema FROM types WHERE name = 'todo'"),
            R"({"fields":{"done":{"type":"bool"}}})");
}

// Running the step's function a second time must leave the schema text identical, and an absent
// issue type must count as success.
TEST(SchemaStep24, IssueStartDateIsAddedOnce) {
  auto conn = open_at_version(23);
  // Kept for the inequality check further down. Without it, the comparison after the second run
  // would also pass for a step that never changed anything.
  const std::string before = scalar(*conn, "SELECT schema FROM types WHERE name = 'issue'");
  ASSERT_TRUE(run_migrations_to(*conn, 24));
  const std::string after = scalar(*conn, "SELECT schema FROM types WHERE name = 'issue'");
  EXPECT_EQ(scalar(*conn, "SELECT json_extract(schema, '$.fields.startDate') FROM types "
                          "WHERE name = 'issue'"),
            R"({"type":"date"})");
  // Calls the function itself, because the version is already 24 and asking for that version again
  // would not show what a repeated run does.
  EXPECT_TRUE(migrate_v24_issue_start_date(*conn));
  EXPECT_EQ(scalar(*conn, "SELECT schema FROM types WHERE name = 'issue'"), after);
  EXPECT_NE(before, after);

  auto without = open_at_version(23);
  exec(*without, "DELETE FROM types WHERE name = 'issue'");
  EXPECT_TRUE(run_migrations_to(*without, 24));
  // The step may only update the type; inserting it would bring back one that had been deleted.
  EXPECT_EQ(scalar(*without, "SELECT count(*) FROM types WHERE name = 'issue'"), "0");
}

// The function returns the schema's "fields" object, creating it when needed. A missing "fields"
// is filled in silently, but a value of the wrong kind is replaced with a warning on stderr. For
// "[1]" the whole schema is reset first, and the "fields" then missing from it adds no second
// warning.
TEST(SchemaFieldsObject, ShapesTheSchemaAndWarnsOnReplacedValues) {
  // The warning is the complete stderr text expected for the input, so an empty string means that
  // nothing may be printed.
  struct Case {
    std::string input;
    std::string output;
    std::string warning;
  };
  const std::string not_object =
      "migration: type schema was not a JSON object; resetting to {}\n";
  const std::string fields_not_object =
      "migration: type schema \"fields\" was not a JSON object; resetting to {}\n";
  const std::vector<Case> cases = {
      {R"({"fields":{"a":1},"x":2})", R"({"fields":{"a":1,"new":true},"x":2})", ""},
      {R"({"x":2})", R"({"x":2,"fields":{"new":true}})", ""},
      {R"({"fields":[1],"x":2})", R"({"fields":{"new":true},"x":2})", fields_not_object},
      {"[1]", R"({"fields":{"new":true}})", not_object},
      {"null", R"({"fields":{"new":true}})", not_object},
      {R"("text")", R"({"fields":{"new":true}})", not_object},
  };
  for (const Case& c : cases) {
    auto value = json::parse(c.input);
    // Each input is valid JSON on its own, including "null" and a bare string, so the cases differ
    // only in shape.
    ASSERT_TRUE(value) << c.input;
    ::testing::internal::CaptureStderr();
    // Setting a key through the returned value and then writing out the whole schema proves that
    // it refers to the object inside the schema and not to a copy.
    ensure_schema_fields_object(*value).set("new", true);
    // This also ends the capture. GoogleTest allows one stderr capture at a time, so it has to
    // happen before the next turn of the loop starts another.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.warning) << c.input;
    // Keys come out in the order they were added: "fields" follows "x" when it was missing, and
    // keeps its place in front when it was an array.
    EXPECT_EQ(json::write(*value), c.output) << c.input;
  }
}

}  // namespace
}  // namespace corvane::db
