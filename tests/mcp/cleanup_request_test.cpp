// Cleanup requests as stored, the snapshot version of an object and the check
// of one proposed note.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <tuple>

#include "common/sha256.h"
#include "db/database.h"
#include "db/schema_fixture.h"
#include "mcp/cleanup_request.h"
#include "mcp/cleanup_tables.h"
#include "mcp/session.h"
#include "objects/lifecycle.h"

namespace corvane::mcp {
namespace {

using db::testing::exec;

// Every helper works on conn_, a fresh database opened for each test with the cleanup tables added
// in SetUp. The helpers paste their arguments into SQL text, so an id, type or props value holding
// a single quote would break the statement. A test may swap conn_ for another connection, and the
// helpers then follow it.
class CleanupRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_ = db::testing::open_at_version(db::kSchemaVersion);
    ASSERT_TRUE(ensure_cleanup_tables(*conn_));
  }

  // updated_at is always 5 here, so two objects made by this helper differ only in id, type and
  // props.
  void object(std::string_view id, std::string_view type = "note", std::string_view props = "{}") {
    exec(*conn_, fmt::format("INSERT INTO objects (id, type, title, content, props, created_at, updated_at) "
                             "VALUES ('{}', '{}', 'T', '{{}}', '{}', 1, 5)",
                             id, type, props));
  }
  void in(std::string_view from, std::string_view to) {
    exec(*conn_, fmt::format("INSERT INTO relations (from_id, to_id, kind) VALUES ('{}', '{}', 'in')", from, to));
  }
  std::string version(std::string_view id) {
    auto v = object_snapshot_version(*conn_, id);
    EXPECT_TRUE(v) << v.error().to_string();
    return v && *v ? **v : "<none>";
  }

  std::unique_ptr<sqlite::Connection> conn_;
};

TEST_F(CleanupRequestTest, ItemsReadBothFormsAndAnyInvalidItemEmptiesTheList) {
  // An item is either an object with named keys in any order, or an array in the order id, title,
  // version. Unknown keys are ignored, and an object without a title gets an empty one.
  EXPECT_EQ(parse_request_items(R"([{"id":"a","version":"v","extra":1},["b","Title","w"],)"
                                R"({"title":"T","version":"x","id":"c"}])"),
            (std::vector<RequestItem>{{"a", "", "v"}, {"b", "Title", "w"}, {"c", "T", "x"}}));
  // In order, the texts have no version, a repeated key, a number as version, an array of two, a
  // number in an array, a stray 3 after a valid item, no list, no JSON and a null title. The sixth
  // shows the rule best: its first item is valid, yet the result is empty rather than one item, so
  // a request is never read as a shorter list.
  for (std::string_view text : {R"([{"id":"a"}])", R"([{"id":"a","version":"v","id":"b"}])",
                                R"([{"id":"a","version":1}])", R"([["a","v"]])", R"([["a","t",2]])",
                                R"([{"id":"a","version":"v"},3])", R"({"id":"a","version":"v"})", "not json",
                                R"([{"id":"a","version":"v","title":null}])"}) {
    EXPECT_TRUE(parse_request_items(text).empty()) << text;
  }
}

TEST_F(CleanupRequestTest, LoadsARequestAndRefusesAColumnOfTheWrongClass) {
  // The items of r2 are text that is not a list, which still loads. In r3 a timestamp holds text,
  // and in r4 the items are a blob whose bytes spell "[]"; both have the wrong storage class and
  // make the load fail.
  exec(*conn_, "INSERT INTO mcp_cleanup_requests (id, session_id, client, reason, scope_id, items, status, "
               "created_at, expires_at) VALUES ('r1', 's', 'cli', 'why', 'workspace', '[[\"a\",\"T\",\"v\"]]', "
               "'pending', 10, 20), ('r2', 's', '', '', 'workspace', '{}', 'pending', 1, 2), "
               "('r3', 's', '', '', 'workspace', '[]', 'pending', 'soon', 2), "
               "('r4', 's', '', '', 'workspace', X'5B5D', 'pending', 1, 2)");
  auto r1 = load_cleanup_request(*conn_, "r1");
  ASSERT_TRUE(r1 && *r1);
  const CleanupRequest& request = **r1;
  EXPECT_EQ(std::tie(request.session_id, request.client, request.reason, request.scope_id, request.status),
            std::tuple("s", "cli", "why", "workspace", "pending"));
  EXPECT_EQ(request.items, (std::vector<RequestItem>{{"a", "T", "v"}}));
  EXPECT_EQ(std::pair(request.created_at, request.expires_at), std::pair(std::int64_t{10}, std::int64_t{20}));

  auto r2 = load_cleanup_request(*conn_, "r2");
  ASSERT_TRUE(r2 && *r2);
  EXPECT_TRUE((*r2)->items.empty());
  // Two levels are told apart here: the outer result says that the read worked, the inner one that
  // no row has this id.
  auto missing = load_cleanup_request(*conn_, "nothing");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  EXPECT_FALSE(load_cleanup_request(*conn_, "r3"));
  EXPECT_FALSE(load_cleanup_request(*conn_, "r4"));
}

TEST_F(CleanupRequestTest, VersionHashesTheNinePieces) {
  exec(*conn_, "INSERT INTO objects (id, type, title, content, props, created_at, updated_at) "
               "VALUES ('ab', 'note', 'Hi', 'x', '{}', 1, 5)");
  // Each S piece is a byte length, a colon and the text, and N stands for SQL NULL, here
  // archived_at and trashed_at. The lengths keep neighbouring pieces from running together. The
  // pieces take 5+7+5+4+5+4+1+1+3 = 35 bytes. created_at is 1 in the row and has no piece.
  const std::string pieces = "S2:abS4:noteS2:HiS1:xS2:{}S1:5NNS0:";
  ASSERT_EQ(pieces.size(), 35U);
  EXPECT_EQ(version("ab"), common::sha256_hex(pieces));


  // Containers sorted by bytes; a two-byte title counts two.
  in("ab", "p2");
  // p10 is stored after p2 but sorts first, because the byte '1' is below '2'. Joined with a comma
  // the two ids are six bytes, hence S6.
  in("ab", "p10");
  exec(*conn_, "UPDATE objects SET title = 'Ü' WHERE id = 'ab'");
  EXPECT_EQ(version("ab"), common::sha256_hex("S2:abS4:noteS2:ÜS1:xS2:{}S1:5NNS6:p10,p2"));
  EXPECT_EQ(version("nothing"), "<none>");
}

// Columns without a declared type keep whatever storage class a value was
// written with (an INTEGER column would turn 5.0 and -0.0 into integers).
TEST_F(CleanupRequestTest, RealsAndInvalidTextAreWrittenInTheirOwnForm) {
  // This connection replaces the one from SetUp. Its objects table has no created_at, so the
  // version must be computed without reading that column.
  auto bare = sqlite::Connection::open(":memory:");
  ASSERT_TRUE(bare);
  conn_ = std::move(*bare);
  exec(*conn_, "CREATE TABLE objects (id, type, title, content, props, updated_at, archived_at, trashed_at);"
               "CREATE TABLE relations (from_id, to_id, kind)");
  struct Case {
    std::string_view stored;
    std::string_view piece;
  };
  // A whole real is written like an integer, so 5.0, 5 and the text '5' all give S1:5, while -0.0
  // keeps its sign. 9e999 is too large for a double and is stored as infinity. In X'61FF62' the
  // byte FF is not valid UTF-8 and becomes the three bytes of U+FFFD, so the length is 1+3+1 = 5.
  // The literal is split before "b" because that letter would otherwise be read as part of the hex
  // escape.
  const Case cases[] = {
      {"1e21", "S22:1000000000000000000000"}, {"-0.0", "S2:-0"},  {"0.25", "S4:0.25"},
      {"1.0", "S1:1"},                        {"9e999", "S3:inf"}, {"-9e999", "S4:-inf"},
      {"-42", "S3:-42"},                      {"X'61FF62'", "S5:a\xEF\xBF\xBD" "b"},
      {"5.0", "S1:5"},                        {"5", "S1:5"},
      {"'5'", "S1:5"},                        {"5.5", "S3:5.5"},
  };
  exec(*conn_, "INSERT INTO objects VALUES ('ab', 'note', 'Hi', 'x', '{}', 5, NULL, NULL)");
  for (const auto& c : cases) {
    exec(*conn_, fmt::format("UPDATE objects SET updated_at = {} WHERE id = 'ab'", c.stored));
    // Guards the set-up: if the column converted 5.0 to an integer, the case would pass without
    // testing a real at all.
    ASSERT_EQ(db::testing::scalar(*conn_, "SELECT typeof(updated_at) = typeof(" + std::string(c.stored) + ") FROM objects"),
              "1");
    EXPECT_EQ(version("ab"), common::sha256_hex(fmt::format("S2:abS4:noteS2:HiS1:xS2:{{}}{}NNS0:", c.piece)))
        << c.stored;
  }
}

TEST_F(CleanupRequestTest, TrashAndRestoreChangeTheVersion) {
  object("n");
  const std::string before = version("n");
  ASSERT_TRUE(objects::trash_object(*conn_, "n"));
  const std::string trashed = version("n");
  ASSERT_TRUE(objects::restore_object(*conn_, "n"));
  const std::string restored = version("n");
  // Only neighbouring states are compared; nothing is claimed about the first version against the
  // restored one.
  EXPECT_NE(before, trashed);
  EXPECT_NE(trashed, restored);
}

// The list reads each note once: that read must answer what get_object and
// object_snapshot_version answer on their own, invalid text and all.
TEST_F(CleanupRequestTest, OneReadGivesTheObjectAndTheVersionOfSeparateReads) {
  // The cast stores the bytes 61 FF 62 as text although they are not valid UTF-8, which a plain
  // string literal could not express cleanly.
  exec(*conn_, "INSERT INTO objects (id, type, title, content, props, created_at, updated_at, trashed_at) "
               "VALUES ('n', 'note', 'Ü', CAST(X'61FF62' AS TEXT), '{\"k\":1}', 1, 5, 7)");
  in("n", "p2");
  in("n", "p10");
  auto snapshot = read_object_snapshot(*conn_, "n");
  ASSERT_TRUE(snapshot && *snapshot) << (snapshot ? "none" : snapshot.error().to_string());
  auto alone = objects::get_object(*conn_, "n");
  ASSERT_TRUE(alone && *alone);
  EXPECT_EQ(objects::serialize_object((*snapshot)->object), objects::serialize_object(**alone));
  // The snapshot does not carry its final version; this second call completes it and needs the
  // connection again.
  auto finished = finish_snapshot_version(*conn_, **snapshot);
  ASSERT_TRUE(finished);
  EXPECT_EQ(*finished, version("n"));

  auto missing = read_object_snapshot(*conn_, "nothing");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

TEST_F(CleanupRequestTest, ChecksInOrder) {
  // The first rule that fails gives the answer. "task", "archived", "array" and "null" are also
  // outside proj, yet each reports its own problem, so the scope is checked after those rules.
  exec(*conn_, "INSERT INTO mcp_cleanup_scopes VALUES ('proj', 1)");
  object("proj", "project");
  object("task", "task");
  object("archived");
  exec(*conn_, "UPDATE objects SET archived_at = 3 WHERE id = 'archived'");
  object("array", "note", "[]");
  object("null", "note", R"({"_protected":null})");
  object("false", "note", R"({"_protected":false})");
  object("fav");
  object("parent");
  object("child");
  object("outside");
  for (std::string_view id : {"false", "fav", "parent", "child"}) {
    in(id, "proj");
  }
  // child now sits in two containers. It makes parent a note that contains something, while child
  // itself contains nothing and passes.
  in("child", "parent");
  // The favourite reported in the session row counts only for the session
  // that reported it.
  ASSERT_TRUE(upsert_cleanup_session(*conn_, "current", "fav"));
  auto current_favourite = current_favourite_id(*conn_, "current");
  auto earlier_favourite = current_favourite_id(*conn_, "restarted");
  ASSERT_TRUE(current_favourite && earlier_favourite);

  struct Case {
    std::string id;
    std::optional<std::string> problem;
    bool earlier_session = false;
  };
  // No problem means that the item may be moved. A _protected key protects the note unless its
  // value is false, so null protects too, and so do props that are not an object.
  const Case cases[] = {
      {"missing", "no longer exists"},
      {"task", "not a note"},
      {"archived", "already trashed or archived"},
      {"array", "protected"},
      {"null", "protected"},
      {"false", std::nullopt},
      {"fav", "protected"},
      {"fav", std::nullopt, true},
      {"parent", "contains other items"},
      {"child", std::nullopt},
      {"outside", "outside the scopes you allowed"},
  };
  for (const auto& c : cases) {
    // The version is read just before the check, so a stale version cannot hide the rule that a
    // case is about.
    const std::string current = c.id == "missing" ? "" : version(c.id);
    auto problem = check_cleanup_item(*conn_, {c.id, "", current}, "proj",
                                      c.earlier_session ? *earlier_favourite : *current_favourite);
    ASSERT_TRUE(problem) << problem.error().to_string();
    EXPECT_EQ(*problem, c.problem) << c.id << (c.earlier_session ? " (earlier session)" : "");
  }

  // The note "false" passes with its exact version, so a refusal here can come only from the
  // changed letter case: versions are compared byte by byte.
  std::string upper = version("false");
  std::ranges::transform(upper, upper.begin(), [](char ch) { return static_cast<char>(std::toupper(ch)); });
  // A hash made of digits alone would not change in upper case, and the check below would then
  // prove nothing.
  ASSERT_NE(upper, version("false"));
  auto changed = check_cleanup_item(*conn_, {"false", "", upper}, "proj", std::nullopt);
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, "changed since the AI looked at it");
}

}  // namespace
}  // namespace corvane::mcp
