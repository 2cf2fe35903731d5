/*
 * Checks how step 7 copies field declarations from the _customFields entry of objects' props into
 * the schema of their type. Each test stops a database at version 6, plants rows, and calls the
 * step's function directly, which also lets it run twice on the same data.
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


// For estimate, t1's number wins over t2's text, and the schema's own status beats t1's. Trashed
// objects count too: zeta comes from t2. An array, null or broken JSON is ignored, and the unknown
// type ghost is not created.
TEST(Step7CustomFields, FirstDeclarationPerTypeAndFieldIsMergedIntoTheSchema) {
  auto conn = open_at_version(6);
  exec(*conn, "UPDATE types SET schema = '[1]' WHERE name = 'bookmark'");
  exec(*conn, R"(UPDATE types SET schema = '{"other":true,"fields":[1]}' WHERE name = 'todo')");
  exec(*conn, R"(INSERT INTO objects (id, type, props, trashed_at) VALUES
    ('t1', 'task', '{"_customFields":{"status":{"type":"text"},"estimate":{"type":"number"},"cost":{"type":"number"}}}', NULL),
    ('t2', 'task', '{"_customFields":{"estimate":{"type":"text"},"zeta":1}}', 5),
    ('t3', 'task', '{"_customFields":[{"x":1}]}', NULL),
    ('t4', 'task', 'not json', NULL),
    ('t5', 'task', '{"_customFields":null}', NULL),
    ('g', 'ghost', '{"_customFields":{"x":{}}}', NULL),
    ('n', 'note', '{"_customFields":{}}', NULL),
    ('b', 'bookmark', '{"_customFields":{"f":{"type":"text"}}}', NULL),
    ('d', 'todo', '{"_customFields":{"x":"any value"}}', NULL))");
  // An empty _customFields must not cause even a rewrite of the note schema, so its exact text is
  // kept for comparison.
  const std::string note_before = schema_of(*conn, "note");

  ASSERT_TRUE(migrate_v7_custom_fields(*conn));
  const std::string task =
      R"({"fields":{"cost":{"type":"number"},"due":{"type":"date"},"estimate":{"type":"number"},)"
      R"("priority":{"options":["low","med","high"],"type":"select"},)"
      R"("status":{"options":["todo","doing","done"],"type":"select"},"zeta":1}})";
  EXPECT_EQ(schema_of(*conn, "task"), task);
  EXPECT_EQ(schema_of(*conn, "note"), note_before);
  EXPECT_EQ(schema_of(*conn, "bookmark"), R"({"fields":{"f":{"type":"text"}}})");
  EXPECT_EQ(schema_of(*conn, "todo"), R"({"fields":{"x":"any value"},"other":true})");
  EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM types WHERE name = 'ghost'"), "0");
  EXPECT_EQ(scalar(*conn, "SELECT props FROM objects WHERE id = 't2'"),
            R"({"_customFields":{"estimate":{"type":"text"},"zeta":1}})");

  ASSERT_TRUE(migrate_v7_custom_fields(*conn));
  EXPECT_EQ(schema_of(*conn, "task"), task);
}

// Malformed text is skipped, but props stored as a blob make the step fail.
TEST(Step7CustomFields, PropsThatAreNotTextEndTheStep) {
  auto conn = open_at_version(6);
  exec(*conn, "INSERT INTO objects (id, type, props) VALUES ('x', 'task', X'7B7D')");
  auto r = migrate_v7_custom_fields(*conn);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, sqlite::Error::Kind::InvalidColumnType);
}

}  // namespace
}  // namespace corvane::db
