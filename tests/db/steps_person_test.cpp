/*
 * Checks the step after version 14, which makes person objects from names held as text in props
 * and turns the reference fields of type schemas into people fields. Each test opens a database at
 * version 14, plants rows or schemas, calls the step directly and reads the result back with SQL.
 * Objects and type schemas are tested apart.
 */
#include <gtest/gtest.h>

#include "db/data_steps.h"
#include "db/schema_fixture.h"

namespace corvane::db {
namespace {

using testing::column;
using testing::exec;
using testing::open_at_version;
using testing::query;
using testing::Rows;
using testing::scalar;
using testing::schema_of;


// Titles of the person objects that are not in the trash, sorted.
std::vector<std::string> people(sqlite::Connection& conn) {
  return column(conn, "SELECT title FROM objects WHERE type = 'person' AND trashed_at IS NULL "
                      "ORDER BY title");
}

TEST(Step15Person, OnePersonPerDistinctName) {
  auto conn = open_at_version(14);
  exec(*conn, R"(INSERT INTO objects (id, type, title, props, created_at, updated_at, trashed_at, archived_at) VALUES
    ('t1', 'task', '', '{"assignee":" Ada "}', 1, 1, NULL, NULL),
    ('t2', 'task', '', '{"assignee":"ada","reporter":"Ada Lovelace"}', 1, 1, NULL, NULL),
    ('p1', 'project', '', '{"owner":"ADA","lead":"\u00a0Σοφία\u3000"}', 1, 1, NULL, NULL),
    ('i1', 'issue', '', '{"assignee":"Bob"}', 1, 1, NULL, NULL),
    ('n1', 'note', '', '{"person":"Carol","assignee":["Dan"],"reporter":5,"owner":"   ","lead":""}', 1, 1, NULL, NULL),
    ('n2', 'note', '', '{"person":"Eve"}', 1, 1, NULL, NULL),
    ('x1', 'person', 'ada lovelace', '{}', 1, 1, NULL, NULL),
    ('x2', 'person', 'Bob', '{}', 1, 1, 5, NULL),
    ('x3', 'person', 'eve', '{}', 1, 1, NULL, 7))");
  // Only text counts as a name: Dan inside an array, the number 5 and the blank owner and lead of
  // n1 give no person. Matching ignores case, so " Ada ", "ada" and "ADA" end as one person.
  ASSERT_TRUE(migrate_v15_person_type(*conn));
  // Ada: first form met, trimmed. Ada Lovelace and Eve exist (Eve archived).
  // Bob exists only in the trash, so he is created. Σοφία: trimmed of
  // non-ASCII white space.
  EXPECT_EQ(people(*conn),
            (std::vector<std::string>{"Ada", "Bob", "Carol", "ada lovelace", "eve", "Σοφία"}));
  EXPECT_EQ(query(*conn, "SELECT content, props, archived_at FROM objects WHERE title = 'Carol'"),
            (Rows{{"{}", "{}", "NULL"}}));
  // The people are created unlinked: no relation ties them to the objects that name them.
  EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM relations"), "0");

  ASSERT_TRUE(migrate_v15_person_type(*conn));
  // Six people outside the trash plus the trashed Bob make 7. The second run finds the Bob made by
  // the first and adds nobody.
  EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM objects WHERE type = 'person'"), "7");
}

TEST(Step15Person, ReferenceFieldsBecomePeople) {
  auto conn = open_at_version(14);
  exec(*conn, R"(UPDATE types SET schema = '{"fields":{"assignee":{"type":"text","label":"Who"},"cost":{"type":"number"}}}' WHERE name = 'task')");
  exec(*conn, "UPDATE types SET schema = 'not json' WHERE name = 'issue'");
  exec(*conn, "DELETE FROM types WHERE name = 'milestone'");
  exec(*conn, R"(INSERT INTO types (name, schema, icon, color) VALUES ('person', '{"mine":1}', 'P', '#111111'))");
  ASSERT_TRUE(migrate_v15_person_type(*conn));

  // The old assignee definition is replaced whole, so its label goes; cost stays, and the absent
  // reporter is added.
  EXPECT_EQ(schema_of(*conn, "task"),
            R"({"fields":{"assignee":{"type":"people"},"cost":{"type":"number"},"reporter":{"type":"people"}}})");
  // A schema that does not parse counts as empty and is rebuilt with the reference fields alone.
  EXPECT_EQ(schema_of(*conn, "issue"),
            R"({"fields":{"assignee":{"type":"people"},"reporter":{"type":"people"}}})");
  EXPECT_NE(schema_of(*conn, "project").find(R"("lead":{"type":"people"})"), std::string::npos);
  EXPECT_NE(schema_of(*conn, "project").find(R"("owner":{"type":"people"})"), std::string::npos);
  EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM types WHERE name = 'milestone'"), "0");
  // A person type that is already there keeps its schema, icon and color.
  EXPECT_EQ(query(*conn, "SELECT schema, icon, color FROM types WHERE name = 'person'"),
            (Rows{{R"({"mine":1})", "P", "#111111"}}));
}

TEST(Step15Person, SeedsThePersonType) {
  auto conn = open_at_version(14);
  ASSERT_TRUE(migrate_v15_person_type(*conn));
  EXPECT_EQ(query(*conn, "SELECT schema, icon, color FROM types WHERE name = 'person'"),
            (Rows{{R"({"fields":{"accountId":{"type":"text"},"avatar":{"type":"text"},"email":{"type":"text"}}})",
                   "@", "#64748b"}}));
  // Step 11 seeds owner as text; here it has become people, beside an unchanged status and
  // targetDate.
  EXPECT_EQ(schema_of(*conn, "milestone"),
            R"({"fields":{"owner":{"type":"people"},"status":{"options":["planned","in-progress","completed"],"type":"select"},"targetDate":{"type":"date"}}})");
}

}  // namespace
}  // namespace corvane::db
