/*
 * Checks the step after version 10, which turns the milestone lists kept in project props into
 * milestone objects and seeds the planning types with their fields. Two tests call the step
 * directly on planted data. The other two look at its transaction: a failure half way must undo
 * everything and allow a rerun, and inside a caller's transaction the caller decides whether the
 * work stays.
 */
#include <gtest/gtest.h>

#include "db/data_steps.h"
#include "db/schema_fixture.h"

namespace corvane::db {
namespace {

using testing::exec;
using testing::open_at_version;
using testing::query;
using testing::Rows;
using testing::scalar;
using testing::schema_of;
using testing::TempDir;


// Milestones with their parent and props, in creation order.
Rows milestones(sqlite::Connection& conn) {
  // The join leaves out a milestone without an "in" relation, so a missing parent shows up as a
  // missing row. The last column is "1" only when the milestone is neither in the trash nor
  // archived.
  return query(conn,
               "SELECT r.to_id, o.title, o.props, o.trashed_at IS NULL AND o.archived_at IS NULL "
               "FROM objects o JOIN relations r ON r.from_id = o.id AND r.kind = 'in' "
               "WHERE o.type = 'milestone' ORDER BY o.rowid");
}

// Projects written by a release at version 10, as in the examples of legacy
// milestone lists.
void add_legacy_projects(sqlite::Connection& conn) {
  // In p1 only the first two entries have a text title; the other three must be skipped. The list
  // of p3 is cut short and does not parse, p4 holds an object where a list belongs, and t1 is not
  // a project.
  exec(conn, R"(INSERT INTO objects (id, type, title, props, created_at, updated_at, trashed_at) VALUES
    ('p1', 'project', 'Launch', '{"_milestones":[{"title":"Beta","done":true},{"title":"GA"},{"done":true},"x",{"title":7}],"color":"red"}', 1, 111, NULL),
    ('p2', 'project', 'Old', '{"_milestones":[{"title":"","done":"true"},{"title":"Kickoff","done":1}]}', 1, 222, 50),
    ('p3', 'project', 'Broken', '{"_milestones":[{"title":"Lost"}', 1, 333, NULL),
    ('p4', 'project', 'Odd', '{"_milestones":{"title":"no"}}', 1, 444, NULL),
    ('t1', 'task', 'Write', '{"_milestones":[{"title":"not a project"}]}', 1, 555, NULL))");
}

TEST(Step11Planning, LegacyMilestonesBecomeObjectsInTheirProject) {
  auto conn = open_at_version(10);
  add_legacy_projects(*conn);
  ASSERT_TRUE(migrate_v11_planning_types(*conn));
  // The step has ended the transaction it ran in, so the caller gets the connection back free.
  EXPECT_FALSE(conn->in_transaction());

  // Only the JSON value true means completed: "true" as text and the number 1 both give planned.
  // An empty title is still a title. The project p2 is in the trash, yet its milestones are not.
  EXPECT_EQ(milestones(*conn), (Rows{{"p1", "Beta", R"({"status":"completed"})", "1"},
                                     {"p1", "GA", R"({"status":"planned"})", "1"},
                                     {"p2", "", R"({"status":"planned"})", "1"},
                                     {"p2", "Kickoff", R"({"status":"planned"})", "1"}}));
  // The list is removed from props without touching updated_at. In p4 it goes although it gave no
  // milestone, while the unreadable props of p3 stay byte for byte.
  EXPECT_EQ(query(*conn, "SELECT id, props, updated_at FROM objects WHERE id != 't1' AND type != "
                         "'milestone' ORDER BY id"),
            (Rows{{"p1", R"({"color":"red"})", "111"},
                  {"p2", "{}", "222"},
                  {"p3", R"({"_milestones":[{"title":"Lost"})", "333"},
                  {"p4", "{}", "444"}}));
  EXPECT_EQ(scalar(*conn, "SELECT props FROM objects WHERE id = 't1'"),
            R"({"_milestones":[{"title":"not a project"}]})");
  EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM objects WHERE type = 'milestone' AND "
                          "(created_at != updated_at OR content != '{}')"),
            "0");
}

TEST(Step11Planning, SeedsTypesAndAddsOnlyMissingFields) {
  auto conn = open_at_version(10);
  exec(*conn, R"(INSERT INTO types (name, schema, icon, color) VALUES ('cycle', '{"mine":1}', 'c', '#000000'))");
  exec(*conn, R"(UPDATE types SET schema = '{"fields":{"milestoneId":{"type":"select"}}}' WHERE name = 'task')");
  exec(*conn, "UPDATE types SET schema = 'not json' WHERE name = 'issue'");
  exec(*conn, "DELETE FROM types WHERE name = 'project'");
  ASSERT_TRUE(migrate_v11_planning_types(*conn));

  // The cycle type was there before the step, so it keeps its own content and comes first by
  // rowid.
  EXPECT_EQ(query(*conn, "SELECT name, schema, icon, color FROM types WHERE name IN "
                         "('milestone', 'cycle', 'release') ORDER BY rowid"),
            (Rows{{"cycle", R"({"mine":1})", "c", "#000000"},
                  {"milestone",
                   R"({"fields":{"owner":{"type":"text"},"status":{"options":["planned","in-progress","completed"],"type":"select"},"targetDate":{"type":"date"}}})",
                   "\U0001F3AF", "#8b5cf6"},
                  {"release",
                   R"({"fields":{"status":{"options":["planned","ready","released"],"type":"select"},"targetDate":{"type":"date"},"version":{"type":"text"}}})",
                   "\U0001F680", "#10b981"}}));
  // An existing field wins over the built-in one: milestoneId stays a select, and just the three
  // absent fields are added.
  EXPECT_EQ(schema_of(*conn, "task"),
            R"({"fields":{"actualEffort":{"type":"number"},"cycleId":{"type":"text"},)"
            R"("milestoneId":{"type":"select"},"releaseId":{"type":"text"}}})");
  // Text that is not JSON counts as an empty schema, so all four fields appear.
  EXPECT_EQ(schema_of(*conn, "issue"),
            R"({"fields":{"actualEffort":{"type":"number"},"cycleId":{"type":"text"},)"
            R"("milestoneId":{"type":"text"},"releaseId":{"type":"text"}}})");
  EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM types WHERE name = 'project'"), "0");
}

TEST(Step11Planning, AFailurePartWayLeavesNothingAndARerunConvertsOnce) {
  TempDir dir;
  // The database must be a real file, because it is closed and opened again to see what was kept.
  const std::string path = dir.file("corvane.db");
  {
    auto conn = open_at_version(10, path);
    add_legacy_projects(*conn);
    // Inserting the second milestone fails, after the types were seeded, the
    // schemas rewritten and the first milestone created.
    exec(*conn, "CREATE TEMP TRIGGER boom BEFORE INSERT ON objects WHEN NEW.title = 'GA' "
                "BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
    auto r = run_migrations(*conn);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "injected failure");
    EXPECT_FALSE(conn->in_transaction());
  }
  {
    // Opened without the migrations, so the checks below see the file just as the failed run left
    // it.
    auto conn = sqlite::Connection::open(path);
    ASSERT_TRUE(conn);
    EXPECT_EQ(scalar(**conn, "SELECT version FROM schema_version"), "10");
    EXPECT_EQ(scalar(**conn, "SELECT count(*) FROM objects WHERE type = 'milestone'"), "0");
    EXPECT_EQ(scalar(**conn, "SELECT count(*) FROM relations"), "0");
    EXPECT_EQ(scalar(**conn, "SELECT count(*) FROM types WHERE name IN ('milestone', 'cycle', "
                             "'release')"),
              "0");
    EXPECT_NE(scalar(**conn, "SELECT props FROM objects WHERE id = 'p1'").find("_milestones"),
              std::string::npos);
  }
  // The temporary trigger belonged to the closed connection, so this run gets through. It goes on
  // to the newest version, which means that the number below changes with each new schema step.
  auto conn = open_database(path);
  ASSERT_TRUE(conn) << conn.error().to_string();
  EXPECT_EQ(scalar(**conn, "SELECT version FROM schema_version"), "38");
  EXPECT_EQ(scalar(**conn, "SELECT group_concat(title, '|') FROM (SELECT title FROM objects "
                           "WHERE type = 'milestone' ORDER BY rowid)"),
            "Beta|GA||Kickoff");
}

TEST(Step11Planning, InsideACallersTransactionItIsASavepoint) {
  auto conn = open_at_version(10);
  add_legacy_projects(*conn);
  {
    auto tx = sqlite::Transaction::begin(*conn);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(migrate_v11_planning_types(*conn));
    EXPECT_TRUE(conn->in_transaction());
    EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM objects WHERE type = 'milestone'"), "4");
  }
  // The transaction was never committed, so leaving its scope rolls back the step's work as well.
  EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM objects WHERE type = 'milestone'"), "0");
}

}  // namespace
}  // namespace corvane::db
