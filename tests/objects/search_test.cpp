#include <algorithm>
#include <atomic>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/command_harness.h"
#include "objects/object_commands_fixture.h"
#include "objects/search.h"

namespace corvane::objects {
namespace {

using commands_testing::q;
using commands_testing::Store;

// The titles of the objects an answer lists, in its order; an error answer
// gives one element "error: …".
std::vector<std::string> titles(Store& store, const std::string& command,
                                const std::string& payload) {
  const std::string answer = store.call(command, payload);
  if (answer.starts_with("error: ")) return {answer};
  auto parsed = json::parse(answer);
  if (!parsed || !parsed->is_array()) return {"unparsable: " + answer};
  std::vector<std::string> out;
  for (const auto& v : parsed->as_array()) out.push_back(v.find("title")->as_string());
  return out;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Creates a note and pins its updated_at, so that "newest first" is known.
std::string note(Store& store, std::string_view title, std::string_view content,
                 std::int64_t updated_at, std::string_view props = "{}") {
  const std::string id = store.create("note", title, content, props);
  store.exec(fmt::format("UPDATE objects SET updated_at = {} WHERE id = '{}'", updated_at, id));
  return id;
}

void hide(Store& store, const std::string& id, std::string_view column) {
  store.exec(fmt::format("UPDATE objects SET {} = 1 WHERE id = '{}'", column, id));
}

TEST(SearchWords, SplitAtUnicodeWhiteSpaceIntoQuotedPrefixTerms) {
  using Terms = std::vector<std::string>;
  EXPECT_EQ(fts_prefix_terms(""), Terms{});
  EXPECT_EQ(fts_prefix_terms(" \t\u3000\u00a0\n"), Terms{});
  EXPECT_EQ(fts_prefix_terms("  Road   map "), (Terms{"\"Road\"*", "\"map\"*"}));
  // No-break space and ideographic space separate; the words keep their case.
  EXPECT_EQ(fts_prefix_terms("Ünï\u00a0b\u3000C"), (Terms{"\"Ünï\"*", "\"b\"*", "\"C\"*"}));
  // A byte that is not UTF-8 is part of a word, never a separator.
  EXPECT_EQ(split_words("a\xff b"), (std::vector<std::string_view>{"a\xff", "b"}));
}

class SearchObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    note(store_, "Alphabet", "letters", 1);
    note(store_, "Betamax", "alpine tape", 2);
    note(store_, "Gamma", "NOT this OR that, near here", 3);
    note(store_, "Hidden alpaca", "", 4, R"({"_projectCalendarEvents":[1],"x":1})");
    hide(store_, note(store_, "Archived alpha", "", 5), "archived_at");
    hide(store_, note(store_, "Trashed alpha", "", 6), "trashed_at");
  }
  Store store_;
};

TEST_F(SearchObjectsTest, EveryWordIsAPrefixInTitleOrContent) {
  using T = std::vector<std::string>;
  struct Case {
    std::string query;
    T expected;  // compared as sets: ties in rank come in the index's order
  };
  const Case cases[] = {
      {"alp", {"Alphabet", "Betamax", "Hidden alpaca"}},
      {"ALP bet", {"Betamax"}},
      {"bet alp", {"Betamax"}},
      {"alp\"", {"Alphabet", "Betamax", "Hidden alpaca"}},
      {"\"alp\" \"tape", {"Betamax"}},
      // FTS5 operators are searched as plain words.
      {"NOT", {"Gamma"}},
      {"gam OR near", {"Gamma"}},
      {"AND", {}},
      {"\"", {}},
      {"", {}},
      {" \u3000 ", {}},
      {"zebra", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sorted(titles(store_, "search_objects", "{\"query\":" + q(c.query) + "}")),
              sorted(c.expected))
        << c.query;
  }
}

TEST_F(SearchObjectsTest, AnswersVisiblePropsBestRankFirstWithinTheLimit) {
  note(store_, "Alpine alpine", "alpine alpine alpine", 7);
  EXPECT_EQ(titles(store_, "search_objects", R"({"query":"alpine","limit":1})"),
            (std::vector<std::string>{"Alpine alpine"}));
  EXPECT_EQ(titles(store_, "search_objects", R"({"query":"alpine","limit":null})"),
            (std::vector<std::string>{"Alpine alpine", "Betamax"}));

  const json::Value answer = store_.ok("search_objects", R"({"query":"alpaca"})");
  ASSERT_EQ(answer.as_array().size(), 1u);
  EXPECT_EQ(answer.as_array()[0].find("props")->as_string(), R"({"x":1})");
}

class SearchTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    note(store_, "plan", "x", 1000);
    note(store_, "Newer", "we PLAN things", 2000);
    note(store_, "Cabinet", "", 1500);
    note(store_, "Über uns", "ÄRGER", 1200);
    note(store_, "Greek", "ODOS ΟΔΟΣ ΑΣ.Β", 1300);
    note(store_, "Props", "", 1100,
         R"({"colour":"Teal","_projectCalendarEvents":["secretword"]})");
    hide(store_, note(store_, "plan", "", 3000), "archived_at");
    hide(store_, note(store_, "plan", "", 3001), "trashed_at");
  }
  std::vector<std::string> search(const std::string& query, const std::string& limit = "null") {
    return titles(store_, "search_objects_text",
                  "{\"query\":" + q(query) + ",\"limit\":" + limit + "}");
  }
  Store store_;
};

TEST_F(SearchTextTest, TitleMatchesFirstThenEveryWordAsLowerCasedSubstring) {
  using T = std::vector<std::string>;
  struct Case {
    std::string query;
    T expected;  // in order
  };
  const Case cases[] = {
      // The older exact title comes before the newer content match.
      {"  Plan  ", {"plan", "Newer"}},
      {"things we", {"Newer"}},
      {"ab", {"Cabinet"}},
      // Full Unicode lower-casing on both sides.
      {"ärger", {"Über uns"}},
      {"ÄRGER über", {"Über uns"}},
      {"ÜBER UNS", {"Über uns"}},
      // A capital sigma ending a word lower-cases to the final form; one
      // followed by a letter (past case-ignorable "." too) does not.
      {"οδος", {"Greek"}},
      {"ΟΔΟΣ odos", {"Greek"}},
      {"ασ.β", {"Greek"}},
      {"οδοσ", {}},
      // Props text counts, its hidden member does not.
      {"teal", {"Props"}},
      {"colour", {"Props"}},
      {"secretword", {}},
      {"", {}},
      {" \t ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(search(c.query), c.expected) << c.query;
}

TEST_F(SearchTextTest, LimitKeepsTitleMatchesFirst) {
  EXPECT_EQ(search("plan", "1"), std::vector<std::string>{"plan"});
  EXPECT_EQ(search("plan", "0"), std::vector<std::string>{});
  EXPECT_EQ(search("plan", "-4"), std::vector<std::string>{});

  // More exact titles than the limit: the newest of them, and no word match.
  note(store_, "Dup", "", 10);
  note(store_, "dup", "", 30);
  note(store_, "DUP", "", 20);
  note(store_, "Duplicate", "dup dup", 40);
  const json::Value answer = store_.ok("search_objects_text", R"({"query":"dup","limit":2})");
  ASSERT_EQ(answer.as_array().size(), 2u);
  EXPECT_EQ(answer.as_array()[0].find("updated_at")->as_int(), 30);
  EXPECT_EQ(answer.as_array()[1].find("updated_at")->as_int(), 20);
  EXPECT_EQ(search("dup", "4"), (std::vector<std::string>{"dup", "DUP", "Dup", "Duplicate"}));
}

// The answer is written straight from the rows: each hit reads as get_object
// answers it, parent included, except that props leave their hidden member
// out; inside a transaction the caller holds open too.
TEST_F(SearchTextTest, HitsReadAsTheirObjects) {
  const std::string folder = store_.create("folder", "Plans", "", "{}");
  store_.create("note", "Child plan", "under a folder", R"({"tags":["x"],"_projectCalendarEvents":[1]})", folder);
  for (bool in_transaction : {false, true}) {
    if (in_transaction) store_.exec("BEGIN");
    const json::Value answer = store_.ok("search_objects_text", R"({"query":"plan"})");
    if (in_transaction) store_.exec("COMMIT");
    ASSERT_TRUE(answer.is_array());
    ASSERT_EQ(answer.as_array().size(), 4u) << json::write(answer);
    for (const json::Value& hit : answer.as_array()) {
      const std::string id = hit.find("id")->as_string();
      json::Value stored = store_.ok("get_object", "{\"id\":" + q(id) + "}");
      stored.as_object().set("props", *hit.find("props"));
      EXPECT_EQ(json::write(hit), json::write(stored)) << id;
    }
    const auto child = std::find_if(answer.as_array().begin(), answer.as_array().end(), [](const json::Value& hit) {
      return hit.find("title")->as_string() == "Child plan";
    });
    ASSERT_NE(child, answer.as_array().end());
    EXPECT_EQ(child->find("parent_id")->as_string(), folder);
    EXPECT_EQ(child->find("props")->as_string(), R"({"tags":["x"]})");
  }
}

// A workspace large enough that a rare word sends the scan from reading rows
// one by one in order to one pass over the table: the answer keeps the same
// order and the title match first either way.
TEST_F(SearchTextTest, RareAndCommonWordsInALargeWorkspaceKeepTheOrder) {
  store_.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
      "INSERT INTO objects (id, type, title, content, props, created_at, updated_at) "
      "SELECT 'gen-' || i, 'note', 'Row ' || i, CASE WHEN i % 1000 = 7 THEN 'a Zanzibar trip' "
      "ELSE 'plain text' END, CASE WHEN i = 1500 THEN '{\"where\":\"zanzibar\"}' ELSE '{}' "
      "END, i, 10000 + i FROM n");
  store_.exec("UPDATE objects SET title = 'ZANZIBAR' WHERE id = 'gen-3'");
  using T = std::vector<std::string>;
  EXPECT_EQ(search("zanzibar"), (T{"ZANZIBAR", "Row 2007", "Row 1500", "Row 1007", "Row 7"}));
  EXPECT_EQ(search("zanzibar trip", "3"), (T{"Row 2007", "Row 1007", "Row 7"}));
  EXPECT_EQ(search("zanzibar", "2"), (T{"ZANZIBAR", "Row 2007"}));
  EXPECT_EQ(search("plain", "3"), (T{"Row 2500", "Row 2499", "Row 2498"}));
  // A word in most rows: the rows matched one by one before the pass over
  // the table are matched again there, and each is listed once, in order.
  const json::Value common = store_.ok("search_objects_text", R"({"query":"plain"})");
  ASSERT_EQ(common.as_array().size(), 2497u);
  std::int64_t previous = std::numeric_limits<std::int64_t>::max();
  for (const json::Value& hit : common.as_array()) {
    EXPECT_LT(hit.find("updated_at")->as_int(), previous);
    previous = hit.find("updated_at")->as_int();
  }
}

// In a workspace on disk the text search runs on the command pool through a
// query-only connection of its own.
class SearchTextOnDiskTest : public ::testing::Test {
 protected:
  static constexpr int kNotes = 400;

  void SetUp() override {
    // Every note holds "common", every tenth "rare"; the newest is titled "Rare".
    store_.exec(fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
        "INSERT INTO objects (id, type, title, content, props, created_at, updated_at) "
        "SELECT 'gen-' || i, 'note', CASE WHEN i = {} THEN 'Rare' ELSE 'Row ' || i END, "
        "'common words' || CASE WHEN i % 10 = 0 THEN ' rare' ELSE '' END, '{{}}', i, 1000 + i "
        "FROM n",
        kNotes, kNotes));
  }

  // What the search answers on the workspace connection itself.
  std::string on_main(std::string_view query) {
    return store_.with_conn([&](sqlite::Connection& conn) {
      auto answer = search_objects_text_json(conn, query, 5000);
      return answer ? json::write(*answer) : "error: " + answer.error().to_string();
    });
  }

  static std::string payload(std::string_view query) { return "{\"query\":" + q(query) + "}"; }

  db::testing::TempDir dir_;
  Store store_{dir_.file("corvane.db")};
};

TEST_F(SearchTextOnDiskTest, ManySearchesAtOnceEachGetTheirOwnAnswer) {
  const std::vector<std::string> queries = {"common", "rare", "row 1", "row 39", "nothing", "words rare"};
  std::map<std::string, std::string> expected;
  for (const auto& query : queries) expected[query] = on_main(query);
  ASSERT_EQ(json::parse(expected["rare"])->as_array().size(), static_cast<std::size_t>(kNotes / 10));

  std::vector<std::pair<std::string, corvane::testing::Sent>> sent;
  for (int round = 0; round < 4; ++round) {
    for (const auto& query : queries) {
      sent.emplace_back(query, corvane::testing::send(store_.handle(), "search_objects_text", payload(query)));
    }
  }
  for (auto& [query, request] : sent) {
    ASSERT_TRUE(request.dispatched);
    EXPECT_EQ(request.box->wait(), expected[query]) << query;
    EXPECT_EQ(request.box->count(), 1) << query;
  }
}

// Writes go on through the workspace connection while searches run: every
// answer is whole and sees at least the notes committed before it was asked,
// and the last one sees them all.
TEST_F(SearchTextOnDiskTest, SearchesWhileNotesAreWritten) {
  constexpr int kWrites = 60;
  std::atomic<int> committed{0};
  std::thread writer([&] {
    for (int i = 0; i < kWrites; ++i) {
      store_.create("note", fmt::format("Written {}", i), "common ground");
      committed.store(i + 1);
    }
  });
  std::size_t last = 0;
  for (int i = 0; i < 20 || committed.load() < kWrites; ++i) {
    const int before = committed.load();
    auto answer = json::parse(store_.call("search_objects_text", payload("common")));
    ASSERT_TRUE(answer && answer->is_array());
    const std::size_t hits = answer->as_array().size();
    EXPECT_GE(hits, static_cast<std::size_t>(kNotes + before));
    EXPECT_GE(hits, last);
    last = hits;
  }
  writer.join();
  EXPECT_EQ(json::parse(store_.call("search_objects_text", payload("common")))->as_array().size(),
            static_cast<std::size_t>(kNotes + kWrites));
  EXPECT_EQ(store_.call("search_objects_text", payload("ground")), on_main("ground"));
}

// A workspace file replaced under the open connection: the search answers what
// that connection sees, not the other file now at its path.
TEST_F(SearchTextOnDiskTest, FileReplacedUnderTheWorkspaceConnection) {
  const std::string before = store_.call("search_objects_text", payload("rare"));
  {
    auto other = db::open_database(dir_.file("other.db"));
    ASSERT_TRUE(other);
  }
  std::filesystem::rename(dir_.file("other.db"), dir_.file("corvane.db"));
  EXPECT_EQ(store_.call("search_objects_text", payload("rare")), before);
  EXPECT_EQ(store_.call("search_objects_text", payload("rare")), on_main("rare"));
}

// The app closing while searches run: the handle waits for them, each is
// answered once, and nothing is touched after the state is gone.
TEST(SearchTextShutdown, ClosingWhileSearchesRun) {
  db::testing::TempDir dir;
  std::vector<std::shared_ptr<corvane::testing::AnswerBox>> boxes;
  {
    auto handle = corvane::testing::make_handle("");
    auto conn = db::open_database(dir.file("corvane.db"));
    ASSERT_TRUE(conn);
    db::testing::exec(**conn,
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                      "INSERT INTO objects (id, type, title, content, props, created_at, updated_at) "
                      "SELECT 'gen-' || i, 'note', 'Row ' || i, 'shared text', '{}', i, i FROM n");
    handle->manage(std::make_shared<app::AppState>(std::move(*conn)));
    for (int i = 0; i < 8; ++i) {
      auto sent = corvane::testing::send(*handle, "search_objects_text", R"({"query":"shared"})");
      ASSERT_TRUE(sent.dispatched);
      boxes.push_back(sent.box);
    }
  }
  for (const auto& box : boxes) {
    ASSERT_EQ(box->count(), 1);
    EXPECT_EQ(json::parse(*box->text())->as_array().size(), 2000u);
  }
}

class TitleLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    note(store_, "Road Map", "", 3000);
    note(store_, "Road Map ", "", 2500);
    note(store_, "Road trip", "a map of roads", 2000);
    note(store_, "Über", "", 1000);
    note(store_, "\u212Aelvin", "", 900);  // KELVIN SIGN, lower-cased to "k"
    note(store_, "Report", "", 800);
    note(store_, "Same", "", 10);
    note(store_, "same", "", 20);
    hide(store_, note(store_, "road map", "", 4000), "archived_at");
    hide(store_, note(store_, "Report", "", 4001), "trashed_at");
  }
  Store store_;
};

TEST_F(TitleLookupTest, ExactAndPrefixLookups) {
  using T = std::vector<std::string>;
  struct Case {
    std::string payload;
    T expected;  // in order for exact lookups, as a set for prefix ones
  };
  const Case cases[] = {
      {R"({"query":"  road map  ","exact":true})", {"Road Map"}},
      // Letters outside ASCII are folded too, both ways.
      {R"({"query":"über","exact":true})", {"Über"}},
      {R"({"query":"ÜBER","exact":true})", {"Über"}},
      {R"({"query":"KELVIN","exact":true})", {"\u212Aelvin"}},
      {R"({"query":"road","exact":true})", {}},
      {R"({"query":"same","exact":true})", {"same", "Same"}},
      {R"({"query":"same","exact":true,"limit":1})", {"same"}},
      {R"({"query":"same","exact":true,"limit":-1})", {"same", "Same"}},
      {R"({"query":"same","exact":true,"limit":0})", {}},
      {R"({"query":"   ","exact":true})", {}},
      // Prefix lookups: every word must start a word of the title, so the
      // trip whose content mentions a map is not found.
      {R"({"query":"rep"})", {"Report"}},
      {R"({"query":"rep","exact":null})", {"Report"}},
      {R"({"query":"\"rep\""})", {"Report"}},
      {R"({"query":"road map","exact":false})", {"Road Map", "Road Map "}},
      {R"({"query":"ro"})", {"Road Map", "Road Map ", "Road trip"}},
      {R"({"query":"\" \""})", {}},
      {R"({"query":"über"})", {"Über"}},
      {R"({"query":5})",
       {"error: invalid args `query` for command `find_objects_by_title`: invalid type: integer "
        "`5`, expected a string"}},
      {R"({"query":"x","exact":1})",
       {"error: invalid args `exact` for command `find_objects_by_title`: invalid type: integer "
        "`1`, expected a boolean"}},
  };
  for (const auto& c : cases) {
    T got = titles(store_, "find_objects_by_title", c.payload);
    if (c.payload.find("\"exact\":true") == std::string::npos) {
      EXPECT_EQ(sorted(got), sorted(c.expected)) << c.payload;
    } else {
      EXPECT_EQ(got, c.expected) << c.payload;
    }
  }
}

}  // namespace
}  // namespace corvane::objects
