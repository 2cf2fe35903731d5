/*
 * Checks how objects are created, inserted, read back and turned into JSON, using a database
 * opened at version 38 wherever one is needed. The database tests write rows through the store or
 * with raw SQL, then compare what the store or a scalar query reads back. The JSON tests hold two
 * paths together: a row read into a record and then serialized, and a row turned straight into
 * JSON, which must agree on text and on errors. Failures travel as values, so a test asserts that
 * a result holds before it dereferences it.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/json.h"
#include "common/uuid.h"
#include "db/schema_fixture.h"
#include "objects/object.h"
#include "objects/store.h"

namespace corvane::objects {
namespace {

using db::testing::exec;
using db::testing::open_at_version;
using db::testing::scalar;

TEST(StoreObjectJson, FreshRootObjectHasTheTenKeysInOrder) {
  auto conn = open_at_version(38);
  auto o = create_object(*conn, "note", "Hello", std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(o) << o.error().to_string();
  EXPECT_TRUE(common::is_canonical_uuid_text(o->id)) << o->id;
  // Eight digits, a hyphen, four digits and a hyphen fill positions 0 to 13, so position 14 is the
  // first digit of the third group. That digit is the UUID version, and 4 means a random id.
  EXPECT_EQ(o->id[14], '4');
  EXPECT_EQ(o->created_at, o->updated_at);
  // The whole text is compared, so key order counts as well as values. Omitted content and props
  // become the text {}, carried as JSON strings and not as nested objects; the doubled braces are
  // how fmt writes a single one.
  EXPECT_EQ(serialize_object(*o),
            fmt::format(R"({{"id":"{}","type":"note","title":"Hello","content":"{{}}",)"
                        R"("props":"{{}}","created_at":{},"updated_at":{},"archived_at":null,)"
                        R"("trashed_at":null,"parent_id":null}})",
                        o->id, o->created_at, o->created_at));
}

TEST(StoreObjectJson, PropsAndOptionalsTravelAsStringsAndIntegers) {
  // The four times get different values, 5 to 8, so that two members swapped in writing or reading
  // show up in the comparison.
  Object o{"i", "task", "T", "# md", R"({"a":1})", 5, 6, 7, 8, "p"};
  EXPECT_EQ(serialize_object(o),
            R"({"id":"i","type":"task","title":"T","content":"# md","props":"{\"a\":1}",)"
            R"("created_at":5,"updated_at":6,"archived_at":7,"trashed_at":8,"parent_id":"p"})");
  // The way back has to undo the escaped quotes in props and keep the set optionals, or the
  // records would differ.
  auto back = object_from_json(*json::parse(serialize_object(o)));
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, o);
}

TEST(StoreObjectJson, ReadingAnIncomingObject) {
  // Holds neither braces nor an id, so that each case can add its own members around it.
  const std::string base =
      R"("type":"note","title":"t","content":"{}","props":"{}","created_at":1,"updated_at":2)";
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  // Unknown members such as `extra` are ignored, while a repeated known one is refused. The parser
  // itself must let the repeated key through, since the loop asserts that every text parses; the
  // refusal comes from object_from_json.
  const Case cases[] = {
      {"{" + base + "}", "missing field `id`"},
      {R"({"id":"a",)" + base + R"(,"parent_id":null,"extra":[1]})", ""},
      {R"({"id":"a",)" + base + R"(,"title":"again"})", "duplicate field `title`"},
      {R"({"id":"a",)" + base + R"(,"trashed_at":"x"})",
       "invalid type: string \"x\", expected i64"},
      {R"({"id":"a","type":"note","title":"t","content":"{}","props":"{}","created_at":1})",
       "missing field `updated_at`"},
      {"[]", "invalid type: sequence, expected struct Object"},
  };
  for (const auto& c : cases) {
    auto parsed = json::parse(c.text);
    ASSERT_TRUE(parsed) << c.text;
    auto o = object_from_json(*parsed);
    if (c.error.empty()) {
      ASSERT_TRUE(o) << c.text << ": " << o.error().to_string();
      // In the case that reads, parent_id is an explicit null and trashed_at is absent; both must
      // come out as unset.
      EXPECT_FALSE(o->parent_id) << c.text;
      EXPECT_FALSE(o->trashed_at) << c.text;
    } else {
      ASSERT_FALSE(o) << c.text;
      EXPECT_EQ(o.error().to_string(), c.error) << c.text;
    }
  }
}

TEST(StoreGetObject, ReadsAnyObjectWholeAndNoneForAnUnknownId) {
  auto conn = open_at_version(38);
  auto parent = create_object(*conn, "project", "P", std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(parent);
  const std::string props = R"({"_projectCalendarEvents":[1],"x":2})";
  auto child = create_object(*conn, "task", "C", "content", props, parent->id);
  ASSERT_TRUE(child) << child.error().to_string();
  exec(*conn, "UPDATE objects SET trashed_at = 10, archived_at = 9 WHERE id = '" + child->id + "'");

  auto read = get_object(*conn, child->id);
  // The result has two layers: the outer one says whether the read worked, the inner one whether a
  // row was found. An unknown id is therefore a success that holds nothing.
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->parent_id, parent->id);
  EXPECT_EQ((*read)->props, props);
  EXPECT_EQ((*read)->trashed_at, 10);
  EXPECT_EQ((*read)->archived_at, 9);

  auto missing = get_object(*conn, "nope");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  // Here the same absence becomes an error that names the id. The child is trashed and archived by
  // now and still counts as existing.
  EXPECT_EQ(ensure_object_exists(*conn, "nope").error(), "object not found: nope");
  EXPECT_TRUE(ensure_object_exists(*conn, child->id));
}

// A row that the record reader refuses (listings leave it out) still opens
// by its id, so that it can be repaired or deleted: its times as SQLite's
// CAST reads them, a missing one as 0.
TEST(StoreGetObject, ARowTheReaderRefusesOpensWithItsTimesAsCastReadsThem) {
  auto conn = open_at_version(38);
  // The cast takes leading digits: '12 May' gives 12, and 'later' has none and gives 0. The
  // trashed time must then be a set 0 and not an unset optional, so the object still reads as
  // trashed.
  exec(*conn,
       "INSERT INTO objects (id, type, title, content, props, created_at, updated_at, trashed_at) "
       "VALUES ('n', 'note', '', '{}', '{}', NULL, '12 May', 'later')");
  auto read = get_object(*conn, "n");
  ASSERT_TRUE(read) << read.error().to_string();
  ASSERT_TRUE(*read);
  EXPECT_EQ((*read)->created_at, 0);
  EXPECT_EQ((*read)->updated_at, 12);
  EXPECT_EQ((*read)->trashed_at, 0);
}

// The listings and the text search build their answer straight from the rows;
// it must be the record's JSON form, and a row the record reader refuses fails
// with its error and writes nothing.
TEST(StoreObjectJson, TheRowReaderMatchesTheRecordFormAndItsErrors) {
  auto conn = open_at_version(38);
  // The first three rows stress escaping and range: quotes, a newline, control characters, U+2028,
  // an embedded zero character and very large times. The others each put one wrong thing in a row:
  // a NULL or a wrong storage class in one column, or nine columns in place of ten.
  const std::string rows[] = {
      R"(SELECT 'i', 'task', 'T', '# md' || char(10) || '"q"', '{"a":1}', 5, 6, 7, 8, 'p')",
      R"(SELECT 'é\', 'note', char(1, 9, 8232, 31), '', '', -9223372036854775807, 9223372036854775807, NULL, NULL, '')",
      "SELECT 'i', 'note', 'a' || char(0) || 'b', '', '{}', -1, 0, NULL, NULL, NULL",
      "SELECT 'i', 'note', 'T', '{}', '{}', NULL, 1, NULL, NULL, NULL",
      "SELECT 'i', 'note', 5, '{}', '{}', 1, 1, NULL, NULL, NULL",
      "SELECT 'i', 'note', 'T', '{}', '{}', 1, 1, 'x', NULL, NULL",
      "SELECT 'i', 'note', 'T', '{}', '{}', 1, 1, NULL, 2.5, NULL",
      "SELECT 'i', 'note', 'T', '{}', '{}', 1, 1, NULL, NULL, 7",
      "SELECT 'i', 'note', 'T', x'7b7d', '{}', 1, 1, NULL, NULL, NULL",
      "SELECT 'i', 'note', 'T', '{}', '{}', 1, 1, NULL, NULL",
  };
  for (const std::string& sql : rows) {
    auto stmt = conn->prepare(sql);
    ASSERT_TRUE(stmt) << sql;
    // All three readers work on the statement's current row, so the step has to land on one before
    // any of them is called.
    ASSERT_TRUE(stmt->step().value_or(false)) << sql;
    auto record = object_from_row(stmt->row());
    auto direct = object_json_from_row(stmt->row());
    // A buffer that already holds text shows two things: a good row is added after it, and a
    // refused row leaves it at exactly that text, with no half-written object.
    std::string appended = "[";
    auto append = append_object_json_from_row(stmt->row(), appended);
    // object_from_row is the reference: its answer decides whether the other two must succeed or
    // must fail with the same message.
    if (record) {
      ASSERT_TRUE(direct) << sql << ": " << direct.error().to_string();
      EXPECT_EQ(json::write(*direct), serialize_object(*record)) << sql;
      ASSERT_TRUE(append) << sql;
      EXPECT_EQ(appended, "[" + serialize_object(*record)) << sql;
    } else {
      ASSERT_FALSE(direct) << sql;
      EXPECT_EQ(direct.error().kind, record.error().kind) << sql;
      EXPECT_EQ(direct.error().to_string(), record.error().to_string()) << sql;
      ASSERT_FALSE(append) << sql;
      EXPECT_EQ(append.error().to_string(), record.error().to_string()) << sql;
      EXPECT_EQ(appended, "[") << sql;
    }
  }
}

TEST(StoreInsert, StoresTextsAsGivenAndPlacesUnderTheParent) {
  auto conn = open_at_version(38);
  auto parent = insert_object(*conn, "p-1", "folder", "F", std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(parent) << parent.error().to_string();
  EXPECT_EQ(parent->content, "{}");
  EXPECT_EQ(parent->props, "{}");

  // Neither text is parsed or tidied: the content is no JSON at all, and the props keep their
  // inner spaces.
  auto child = insert_object(*conn, "c-1", "note", "N", "not json at all", R"({ "b": 1 })",
                             std::string_view("p-1"));
  ASSERT_TRUE(child) << child.error().to_string();
  EXPECT_EQ(child->content, "not json at all");
  EXPECT_EQ(child->props, R"({ "b": 1 })");
  EXPECT_EQ(child->parent_id, "p-1");
  EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM relations WHERE from_id = 'c-1' AND to_id = 'p-1' "
                          "AND kind = 'in'"),
            "1");
  // The `in` relation marks the child, not the parent, and reaches the outbox.
  EXPECT_EQ(scalar(*conn, "SELECT group_concat(object_id) FROM sync_local_marks"), "c-1");
  EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM sync_outbox WHERE event = 'relation.created'"), "1");

  // A taken id is refused and does not overwrite the row; SQLite's own message comes through
  // unchanged.
  auto duplicate = insert_object(*conn, "c-1", "note", "again", std::nullopt, std::nullopt,
                                 std::nullopt);
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().to_string(), "UNIQUE constraint failed: objects.id");
}

TEST(StoreInsert, JoinsTheCallersTransaction) {
  auto conn = open_at_version(38);
  ASSERT_TRUE(insert_object(*conn, "p", "folder", "F", std::nullopt, std::nullopt, std::nullopt));
  {
    // SQLite does not allow a BEGIN inside an open transaction, so insert_object has to work
    // within the one that is already running here.
    auto tx = sqlite::Transaction::begin(*conn, sqlite::Transaction::Mode::Immediate);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(insert_object(*conn, "c", "note", "N", std::nullopt, std::nullopt,
                              std::string_view("p")));
    // Destroyed without commit: rolled back.
  }
  // Only the folder inserted before the block remains. Zero rows in the relation and sync tables
  // show that the child's insert committed none of its side writes on its own.
  EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM objects"), "1");
  EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM relations"), "0");
  EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM sync_relation_state"), "0");
  EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM sync_local_marks"), "0");
  EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM sync_outbox WHERE object_type = 'relation'"), "0");
}

TEST(StoreHiddenProps, StripsOnlyWhenThereIsSomethingToStrip) {
  // Removing the member means writing the object anew, which sorts keys at every depth and drops
  // spaces. Without that member on a top-level object the text comes back byte for byte, even when
  // it is a bare string equal to the member's name, is not valid JSON or is empty.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"b":1,"_projectCalendarEvents":[{"x":1}],"a":{"d":1,"c":2}})",
       R"({"a":{"c":2,"d":1},"b":1})"},
      {R"({ "_projectCalendarEvents" : 1 })", "{}"},
      {R"({"_projectCalendarEvents":0,"t":"Über"})", R"({"t":"Über"})"},
      {R"({ "b": 1, "a": 2 })", R"({ "b": 1, "a": 2 })"},
      {"[1,2]", "[1,2]"},
      {R"("_projectCalendarEvents")", R"("_projectCalendarEvents")"},
      {"{not json", "{not json"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(strip_hidden_props(input), expected) << input;
  }
}

}  // namespace
}  // namespace corvane::objects
