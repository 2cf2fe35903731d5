/*
 * Takes one file from version 10 to the current schema through open_database and checks how the
 * steps work together. It plants a project and a task, closes the file, reopens it and reads the
 * results with SQL and through the object layer.
 */
#include <gtest/gtest.h>

#include "db/schema_fixture.h"
#include "objects/object.h"

namespace corvane::db {
namespace {

using testing::exec;
using testing::open_at_version;
using testing::query;
using testing::Rows;
using testing::scalar;
using testing::TempDir;

// A file written by a release at schema version 10: a project that keeps its
// milestones in props and work items that name people as text.
TEST(StepUpgrade, AVersion10FileReachesTheCurrentSchemaWithMilestonesAndPeople) {
  TempDir dir;
  const std::string path = dir.file("corvane.db");
  {
    auto conn = open_at_version(10, path);
    // Both objects name the same person in different case. The project is inserted first, and its
    // spelling, "Grace Hopper", is the one that the person gets.
    exec(*conn, R"(INSERT INTO objects (id, type, title, content, props, created_at, updated_at) VALUES
      ('proj', 'project', 'Apollo', '{"type":"doc","content":[{"type":"paragraph"}]}',
       '{"_milestones":[{"title":"Design","done":true},{"title":"Ship"}],"owner":"Grace Hopper","status":"active"}', 100, 200),
      ('task', 'task', 'Build', '{}', '{"assignee":"grace hopper","reporter":"Linus"}', 100, 300))");
  }
  auto opened = open_database(path);
  ASSERT_TRUE(opened) << opened.error().to_string();
  auto& conn = **opened;
  EXPECT_EQ(scalar(conn, "SELECT version FROM schema_version"), "38");

  auto design = query(conn, "SELECT id FROM objects WHERE type = 'milestone' AND title = 'Design'");
  ASSERT_EQ(design.size(), 1u);
  // The parent is read through the object layer, which shows that the relation made by the step is
  // one that the program itself understands.
  auto milestone = objects::get_object(conn, design[0][0]);
  ASSERT_TRUE(milestone && *milestone);
  EXPECT_EQ((*milestone)->parent_id, "proj");
  EXPECT_EQ((*milestone)->props, R"({"status":"completed"})");
  EXPECT_EQ(query(conn, "SELECT title, props FROM objects WHERE type = 'milestone' ORDER BY rowid"),
            (Rows{{"Design", R"({"status":"completed"})"}, {"Ship", R"({"status":"planned"})"}}));
  // Only the milestone list is gone from props; the owner stays as text and the time of the last
  // update is kept.
  EXPECT_EQ(query(conn, "SELECT props, updated_at FROM objects WHERE id = 'proj'"),
            (Rows{{R"({"owner":"Grace Hopper","status":"active"})", "200"}}));
  EXPECT_EQ(query(conn, "SELECT title FROM objects WHERE type = 'person' ORDER BY title"),
            (Rows{{"Grace Hopper"}, {"Linus"}}));
  // Relations that existed before the sync tables carry the creation stamp 0.
  EXPECT_EQ(scalar(conn, "SELECT group_concat(created_at) FROM sync_relation_state"), "0,0");
}

}  // namespace
}  // namespace corvane::db
