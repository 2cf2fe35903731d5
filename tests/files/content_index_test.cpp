/*
 * Checks the index of headings, tasks, tags and links that is drawn from the content of stored
 * objects. Some tests call extract_index_entries directly on text; the others insert objects with
 * SQL and ask the query_content_index command. That query also does the indexing, so an object's
 * entries appear only once a query has covered it. Answers run from the highest updated_at to the
 * lowest, with ties going by id, and the expected lists depend on that order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "files/content_index.h"
#include "objects/object_commands_fixture.h"

namespace corvane::files {
namespace {

using objects::commands_testing::Store;

// Inserts a note with `content` and the version `updated_at`.
void note(Store& store, const std::string& id, const std::string& content, int updated_at = 1) {
  // The id doubles as the title. The doubled braces are how fmt writes a literal {} for the empty
  // props.
  store.exec(fmt::format("INSERT INTO objects (id, type, title, content, props, created_at, updated_at) "
                         "VALUES ({}, 'note', {}, {}, '{{}}', 1, {})",
                         Store::sql_quote(id), Store::sql_quote(id), Store::sql_quote(content), updated_at));
}

// Each entry as "object_id kind value level checked line", in answer order.
std::vector<std::string> rows(Store& store, const std::string& payload = "{}") {
  std::vector<std::string> out;
  const json::Value answer = store.ok("query_content_index", payload);
  // Any answer that is not an array becomes an empty list.
  if (!answer.is_array()) return out;
  for (const auto& e : answer.as_array()) {
    // Level and checked are printed as JSON, so a value that does not apply shows as null. Lines
    // count from 0.
    out.push_back(fmt::format("{} {} {} {} {} {}", e.find("object_id")->as_string(), e.find("kind")->as_string(),
                              e.find("value")->as_string(), json::write(*e.find("level")),
                              json::write(*e.find("checked")), e.find("line")->as_int()));
  }
  return out;
}

using Rows = std::vector<std::string>;

TEST(FilesContentIndex, ExtractsMarkdownInOrder) {
  Store store;
  // A link keeps only its target: the label after the bar and the part after the hash are dropped,
  // so [[Trip#day 2]] gives Trip. The tag is also taken out of the task's text.
  note(store, "n", "# Plan\n- [ ] call Ann #phone\nsee [[Budget 2026|the budget]] and [[Trip#day 2]]");
  EXPECT_EQ(rows(store), (Rows{"n heading Plan 1 null 0", "n task call Ann #phone null false 1",
                               "n tag phone null null 1", "n link Budget 2026 null null 2",
                               "n link Trip null null 2"}));
  // Compares the raw JSON, which pins the member names and their order as well as the values.
  EXPECT_EQ(json::write(store.ok("query_content_index", R"({"limit":1})")),
            R"([{"object_id":"n","kind":"heading","value":"Plan","level":1,"checked":null,"line":0}])");
}

TEST(FilesContentIndex, LineRulesTable) {
  // Seven hashes are too many for a heading and give no tag either, while a hash with no space
  // after it is a tag. A task without text yields nothing. Tags need a break before the hash, so
  // x#glued and ##double are skipped, and letters outside ASCII are allowed.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      // A hash heading keeps its tag in the text and gives no tag entry.
      {"## Week #review", {"heading Week #review 2"}},
      {"####### seven", {}},
      {"#nospace", {"tag nospace"}},
      {"* [x] done thing", {"task done thing done"}},
      {"- [X]  ", {}},
      {"tags #a/b-c_1 #123 x#glued ##double #Ünïcödé", {"tag a/b-c_1", "tag 123", "tag Ünïcödé"}},
      {"[[]] [[ | label]] [[a]]]", {"link a"}},
      // Inside a fence: no task from a prefix, but headings and tags still count.
      {"```js\n- [ ] not a task\n# Inside\nsee #t\n```\n- [ ] after", {"heading Inside 1", "tag t", "task after open"}},
      // A fence line with other text after the backticks opens nothing.
      {"``` not a fence\n- [ ] real", {"task real open"}},
      {"x\n```\n#t", {"tag t"}},
  };
  for (const auto& [content, expected] : cases) {
    SCOPED_TRACE(content);
    std::vector<std::string> got;
    for (const auto& e : extract_index_entries(content)) {
      std::string text = e.kind + " " + e.value;
      // Only values that are present are added, so a heading ends in its level and a task in done
      // or open.
      if (e.level) text += " " + std::to_string(*e.level);
      if (e.checked) text += *e.checked ? " done" : " open";
      got.push_back(text);
    }
    EXPECT_EQ(got, expected);
  }
}

TEST(FilesContentIndex, DocumentNodesLevelsAndLimits) {
  // A level of 9 is cut to 6 and a missing one becomes 1. A task item takes its state from the
  // checked attribute, so "- [ ] Shipped" is kept as text and still counts as done. The code block
  // gives its tag but no task.
  const std::string doc =
      R"({"type":"doc","content":[)"
      R"({"type":"heading","attrs":{"level":9},"content":[{"type":"text","text":"Deep"}]},)"
      R"({"type":"heading","content":[{"type":"text","text":"None"}]},)"
      R"({"type":"taskItem","attrs":{"checked":true},"content":[{"type":"text","text":"- [ ] Shipped"}]},)"
      R"({"type":"codeBlock","content":[{"type":"text","text":"- [ ] code #tag"}]}]})";
  std::vector<std::string> got;
  for (const auto& e : extract_index_entries(doc)) {
    // The number at the end is the position of the node in the document, 0 to 3 here. A missing
    // level prints as 0 and a missing state as a dash.
    got.push_back(fmt::format("{} {} {} {} {}", e.kind, e.value, e.level.value_or(0),
                              e.checked ? (*e.checked ? "done" : "open") : "-", e.line));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"heading Deep 6 - 0", "heading None 1 - 1", "task - [ ] Shipped 0 done 2",
                                           "tag tag 0 - 3"}));

  std::string many;
  // One tag on each of 2,100 lines passes the cap for a single object. The first entries are kept,
  // so the last one is t1999.
  for (int i = 0; i < 2100; ++i) many += fmt::format("#t{}\n", i);
  const auto capped = extract_index_entries(many);
  // Must hold before back() is called, which is undefined on an empty vector.
  ASSERT_EQ(capped.size(), kIndexEntriesPerObject);
  EXPECT_EQ(capped.back().value, "t1999");

  const std::string long_value(250, 'h');
  // The limit of 200 counts characters, not bytes: 199 letters and one two-byte character are
  // kept, 201 bytes in all, and no character is split.
  const auto cut = extract_index_entries("# " + long_value + "\n# " + std::string(199, 'a') + "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(cut[0].value, std::string(200, 'h'));
  EXPECT_EQ(cut[1].value, std::string(199, 'a') + "\xC3\xA9");
}

TEST(FilesContentIndex, FiltersAndLimits) {
  Store store;
  note(store, "a", "# Report\n- [ ] open one\n- [x] done one\n#report", 2);
  note(store, "b", "#Report-2 [[report]]", 1);
  // Values are compared whole and without case, so REPORT finds Report and report but not
  // Report-2.
  EXPECT_EQ(rows(store, R"({"value":"REPORT"})"),
            (Rows{"a heading Report 1 null 0", "a tag report null null 3", "b link report null null 0"}));
  // Entries with no checked state match neither false nor true, so headings and tags drop out.
  EXPECT_EQ(rows(store, R"({"checked":false})"), (Rows{"a task open one null false 1"}));
  EXPECT_EQ(rows(store, R"({"checked":true})"), (Rows{"a task done one null true 2"}));
  EXPECT_EQ(rows(store, R"({"kind":"tag","objectIds":["b"]})"), (Rows{"b tag Report-2 null null 0"}));
  // An id and a list of ids must both match; b alone is listed, so nothing is left for a.
  EXPECT_EQ(rows(store, R"({"objectId":"a","objectIds":["b"]})"), Rows{});
  EXPECT_EQ(rows(store, R"({"kind":"task","offset":1,"limit":1})"), (Rows{"a task done one null true 2"}));

  // A limit of 0 and an empty id list answer at once, indexing nothing.
  note(store, "c", "# C", 3);
  EXPECT_EQ(rows(store, R"({"limit":0})"), Rows{});
  EXPECT_EQ(rows(store, R"({"objectIds":[]})"), Rows{});
  // Note c was added after the last full query, so a missing source row shows that the two calls
  // above did no indexing.
  EXPECT_EQ(store.scalar("SELECT count(*) FROM content_index_sources WHERE object_id = 'c'"), "0");
  EXPECT_EQ(store.call("query_content_index", R"({"limit":-1})").substr(0, 7), "error: ");
  EXPECT_EQ(store.call("query_content_index", R"({"limit":1.5})").substr(0, 7), "error: ");

  std::string big;
  // Six notes of 1,200 tags make 7,200 entries, above the ceiling of 5,000 to which a limit of
  // 6000 is cut. With no limit given, 500 come back.
  for (int i = 0; i < 1200; ++i) big += fmt::format("#t{}\n", i);
  for (const char* id : {"x1", "x2", "x3", "x4", "x5", "x6"}) note(store, id, big, 0);
  EXPECT_EQ(rows(store).size(), 500u);
  EXPECT_EQ(rows(store, R"({"limit":6000})").size(), 5000u);
}

// A list of ids is read from the list; what it answers must be what the
// whole index holds for those objects, in the same order and pages.
TEST(FilesContentIndex, IdListsAnswerTheirPartOfTheWholeIndex) {
  Store store;
  // "a" and "c" share a version, so they go by id; "d" is trashed, "zz" never existed.
  note(store, "a", "- [ ] a1\n- [x] a2\n- [ ] a3", 3);
  note(store, "b", "- [ ] b1\n# B", 1);
  note(store, "c", "- [ ] c1\n- [ ] c2", 3);
  note(store, "d", "- [ ] d1", 5);
  note(store, "e", "- [ ] e1", 4);
  store.exec("UPDATE objects SET trashed_at = 9 WHERE id = 'd'");

  // Only the live objects of the list are indexed on the way.
  EXPECT_EQ(rows(store, R"({"objectIds":["b","d","zz","b"]})"),
            (Rows{"b task b1 null false 0", "b heading B 1 null 1"}));
  // b was listed twice but has one source row, and neither the trashed note nor the unknown id
  // left any.
  EXPECT_EQ(store.scalar("SELECT group_concat(object_id) FROM content_index_sources"), "b");

  // The open tasks in order are e1, a1, a3, c1, c2 and b1. Every expected list below is cut from
  // this answer.
  const Rows whole = rows(store, R"({"kind":"task","checked":false})");
  ASSERT_EQ(whole.size(), 6u);
  const std::vector<std::vector<std::string>> lists = {
      {"c", "a"}, {"a", "a", "c", "zz"}, {"b", "d", "e"}, {"e"}, {"a", "b", "c", "d", "e"}};
  // Pairs of limit and offset: everything, a page from the middle, a single row, and an offset
  // past the end.
  const std::vector<std::pair<int, int>> pages = {{500, 0}, {2, 1}, {1, 3}, {5, 9}};
  for (const auto& ids : lists) {
    Rows listed;
    for (const std::string& row : whole) {
      // The id is the text before the first space of a row. Filtering the whole answer keeps its
      // order, whatever the order or repeats in the list.
      if (std::find(ids.begin(), ids.end(), row.substr(0, row.find(' '))) != ids.end()) listed.push_back(row);
    }
    json::Array id_values(ids.begin(), ids.end());
    for (const auto& [limit, offset] : pages) {
      // Holding the offset to the size keeps the iterators in range. For c and a the rows are a1,
      // a3, c1, c2, and limit 2 with offset 1 expects a3 and c1.
      const auto first = std::min<std::size_t>(offset, listed.size());
      const Rows expected(listed.begin() + first, listed.begin() + std::min(listed.size(), first + limit));
      EXPECT_EQ(rows(store, fmt::format(R"({{"kind":"task","checked":false,"objectIds":{},"limit":{},"offset":{}}})",
                                        json::write(json::Value(id_values)), limit, offset)),
                expected)
          << json::write(json::Value(id_values)) << " limit " << limit << " offset " << offset;
    }
  }
  EXPECT_EQ(rows(store, R"({"objectId":"c","objectIds":["a","c"],"limit":1})"), (Rows{"c task c1 null false 0"}));
}

// The command writes its answer straight from the rows: the same text as the
// entries written one by one, escapes, nulls and booleans included.
TEST(FilesContentIndex, AnswerTextIsTheEntriesWritten) {
  Store store;
  // A quote, a backslash, a tab, a control character and a two-byte letter bring the JSON escapes
  // into play; the tasks and the link add true, false and null.
  note(store, "q", "## Say \"hi\" \\ there\t\x01 end\n- [x] Caf\xC3\xA9 [[Other|label]] #tag/one\n- [ ] open", 2);
  note(store, "r", "# R", 1);
  for (const std::string payload : {"{}", R"({"objectIds":["r","q"]})", R"({"objectIds":["q"],"offset":1})"}) {
    const auto parsed = json::parse(payload);
    ASSERT_TRUE(parsed);
    ContentIndexQuery query;
    // The query is built from the same payload that the command receives, and members it lacks
    // keep their defaults.
    if (const json::Value* ids = parsed->find("objectIds")) query.object_ids = *json::to_string_list(*ids);
    if (const json::Value* offset = parsed->find("offset")) query.offset = static_cast<std::uint32_t>(offset->as_int());
    const std::string answer = store.call("query_content_index", payload);
    const auto entries = store.with_conn([&](sqlite::Connection& conn) { return query_content_index(conn, query); });
    ASSERT_TRUE(entries);
    json::Array written;
    for (const ContentIndexEntry& entry : *entries) written.push_back(entry.to_json());
    EXPECT_EQ(answer, json::write(json::Value(std::move(written)))) << payload;
    // Without this, two empty answers would also agree; more than one entry brings the separators
    // into the comparison.
    EXPECT_GT(entries->size(), 1u) << payload;
  }
}

TEST(FilesContentIndex, EditsReindexAndTrashHides) {
  Store store;
  note(store, "a", "# A", 2);
  note(store, "b", "# B", 1);
  EXPECT_EQ(rows(store), (Rows{"a heading A 1 null 0", "b heading B 1 null 0"}));
  store.exec("UPDATE objects SET content = '# B2', updated_at = 5 WHERE id = 'b'");
  // Counted before any new query: the edit itself removes the old entries, and the next query
  // extracts the new ones.
  EXPECT_EQ(store.scalar("SELECT count(*) FROM content_index_entries WHERE object_id = 'b'"), "0");
  // With version 5, b now comes ahead of a.
  EXPECT_EQ(rows(store), (Rows{"b heading B2 1 null 0", "a heading A 1 null 0"}));

  store.exec("UPDATE objects SET trashed_at = 9 WHERE id = 'b'");
  // Archiving, unlike trashing, does not hide an object from the index.
  store.exec("UPDATE objects SET archived_at = 9 WHERE id = 'a'");
  EXPECT_EQ(rows(store), (Rows{"a heading A 1 null 0"}));
  // Restored: visible again without being extracted anew.
  store.exec("UPDATE objects SET trashed_at = NULL WHERE id = 'b'");
  EXPECT_EQ(rows(store, R"({"objectId":"b"})"), (Rows{"b heading B2 1 null 0"}));
}

}  // namespace
}  // namespace corvane::files
