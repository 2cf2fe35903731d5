/*
 * Checks the schema rewrite shared by steps 8 to 10, which gives the work item types their
 * built-in fields. The tests open a database at version 7, change the stored type schemas, call
 * normalize_work_item_schemas and compare the resulting text exactly, so key order matters as much
 * as content.
 */
#include <gtest/gtest.h>

#include "db/data_steps.h"
#include "db/schema_fixture.h"

namespace corvane::db {
namespace {

using testing::exec;
using testing::open_at_version;
using testing::scalar;
using testing::schema_of;


// The fields stand in byte order of their names, as the step writes them, while the options keep
// their given order. A new field has to be put in its sorted place here.
const std::string kTaskFields =
    R"("assignee":{"type":"text"},"due":{"type":"date"},"estimate":{"type":"number"},)"
    R"("priority":{"options":["none","low","medium","high","urgent"],"type":"select"},)"
    R"("recurrence":{"options":["none","daily","weekly","monthly"],"type":"select"},)"
    R"("reminder":{"type":"date"},"reportedDate":{"type":"date"},"reporter":{"type":"text"},)"
    R"("startDate":{"type":"date"},)"
    R"("status":{"options":["triage","backlog","todo","open","assigned","in-progress","pending",)"
    R"("waiting","blocked","done","closed"],"type":"select"},"team":{"type":"text"})";

TEST(Step8To10WorkItems, BuiltInFieldsReplaceSameNamedOnesAndKeepTheRest) {
  auto conn = open_at_version(7);
  exec(*conn, R"(UPDATE types SET schema = '{"fields":{"cost":{"type":"number"},"status":{"type":"select","options":["a","b"]}},"label":"x"}' WHERE name = 'task')");
  exec(*conn, "INSERT INTO objects (id, type, props) VALUES ('t', 'task', '{\"status\":\"doing\"}')");
  ASSERT_TRUE(normalize_work_item_schemas(*conn));

  // The custom field cost sorts between assignee and due. The expected text is therefore assignee,
  // cost, and then the constant from "due" to its end. The custom options a and b of status are
  // gone; the label outside fields stays.
  EXPECT_EQ(schema_of(*conn, "task"),
            R"({"fields":{"assignee":{"type":"text"},"cost":{"type":"number"},)" +
                kTaskFields.substr(kTaskFields.find(R"("due")")) + R"(},"label":"x"})");
  const std::string project = schema_of(*conn, "project");
  EXPECT_EQ(project,
            R"({"fields":{"due":{"type":"date"},"lead":{"type":"text"},"owner":{"type":"text"},)"
            R"("priority":{"options":["none","low","medium","high","urgent"],"type":"select"},)"
            R"("startDate":{"type":"date"},"status":{"options":["planned","active","pending",)"
            R"("on-hold","blocked","completed","cancelled","closed"],"type":"select"},)"
            R"("targetDate":{"type":"date"},"team":{"type":"text"}}})");
  EXPECT_EQ(schema_of(*conn, "issue").find("startDate"), std::string::npos);
  EXPECT_NE(schema_of(*conn, "issue").find(R"("severity":{"options":["minor","moderate","major","critical"],"type":"select"})"),
            std::string::npos);
  // Only schemas are rewritten. The value "doing" is not among the new options and still stays in
  // the object.
  EXPECT_EQ(scalar(*conn, "SELECT props FROM objects"), R"({"status":"doing"})");

  // Steps 9 and 10 find the result of step 8 and write the same text.
  const std::string task = schema_of(*conn, "task");
  ASSERT_TRUE(normalize_work_item_schemas(*conn));
  ASSERT_TRUE(normalize_work_item_schemas(*conn));
  EXPECT_EQ(schema_of(*conn, "task"), task);
  EXPECT_EQ(schema_of(*conn, "project"), project);
}

TEST(Step8To10WorkItems, MalformedSchemasAndMissingTypes) {
  // An array, plain text, null and a fields member that is no object all count as an empty schema,
  // so each ends with exactly the built-in fields.
  for (const char* stored : {"[]", "not json", "null", R"({"fields":"x"})"}) {
    auto conn = open_at_version(7);
    // A type that the user has removed must not come back.
    exec(*conn, "DELETE FROM types WHERE name = 'issue'");
    ASSERT_TRUE(conn->execute("UPDATE types SET schema = ?1 WHERE name = 'task'",
                              {std::string_view(stored)}));
    ASSERT_TRUE(normalize_work_item_schemas(*conn)) << stored;
    EXPECT_EQ(schema_of(*conn, "task"), "{\"fields\":{" + kTaskFields + "}}") << stored;
    EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM types WHERE name = 'issue'"), "0");
  }
}

}  // namespace
}  // namespace corvane::db
