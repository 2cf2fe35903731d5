/*
 * Drives the set_tags and list_all_tags commands with payload text and compares the text they
 * answer. set_tags replaces the `tags` member inside an object's stored props and raises its
 * updated_at; list_all_tags gathers the tags back out of the props of all objects. A refusal is an
 * answer starting with "error:", and an unknown id answers null. Stored rows are also read with
 * SQL, because an answer alone does not show what was or was not written.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/clock.h"
#include "common/json.h"
#include "objects/workspace_fixture.h"

namespace corvane::objects {
namespace {

using testing::Workspace;

// The `props` and `updated_at` members of a command's object answer.
struct Answered {
  std::string props;
  std::int64_t updated_at = 0;
};
// An answer that is not an object is recorded as a failure and yields empty props and version 0,
// so the caller's own comparisons still run. Both members must be present in an object answer, as
// the lookups are dereferenced without a check.
Answered read_answer(const std::string& answer) {
  auto v = json::parse(answer);
  if (!v || !v->is_object()) {
    ADD_FAILURE() << "not an object: " << answer;
    return {};
  }
  return {v->find("props")->as_string(), v->find("updated_at")->as_int()};
}

// `tags` goes in as raw JSON, which lets a test pass a malformed or mixed list; `id` is put
// between quotes without escaping, so it must not contain any.
std::string set_tags_payload(const std::string& id, std::string_view tags) {
  return fmt::format(R"({{"id":"{}","tags":{}}})", id, tags);
}

TEST(TagsSetTags, ReplacesTheListAndRewritesPropsSorted) {
  struct Case {
    std::string props;
    std::string tags;
    std::string stored;
  };
  const Case cases[] = {
      // Order and duplicates kept; the hidden member stays; members sorted.
      {R"({"z":1,"_projectCalendarEvents":[],"a":2})", R"(["b","a","b"])",
       R"({"_projectCalendarEvents":[],"a":2,"tags":["b","a","b"],"z":1})"},
      // An empty list stays as a member; nested objects are sorted too.
      {R"({"tags":["old"], "x":{"b":1,"a":2}})", "[]", R"({"tags":[],"x":{"a":2,"b":1}})"},
      // Texts are stored as given: blanks, empty texts, letters beyond ASCII.
      {R"({"name":"Zoë"})", R"([" pad ","","ü"])", R"({"name":"Zoë","tags":[" pad ","","ü"]})"},
      // A repeated key reads as its last value and is written once.
      {R"({"tags":["a"],"tags":["b"],"k":1})", R"(["c"])", R"({"k":1,"tags":["c"]})"},
  };
  Workspace ws;
  for (const auto& c : cases) {
    const std::string id = ws.create("task", c.props);
    const std::string answer = ws.call("set_tags", set_tags_payload(id, c.tags));
    // The row and the answer must carry the same text, so both are checked.
    EXPECT_EQ(ws.props_of(id), c.stored) << c.props;
    EXPECT_EQ(read_answer(answer).props, c.stored) << answer;
  }
  // Four successful tag changes have run by now, and none of them leaves a history entry.
  EXPECT_EQ(ws.scalar("SELECT count(*) FROM history"), "0");
}

TEST(TagsSetTags, RefusesPropsThatAreNotAJsonObjectAndChangesNothing) {
  struct Case {
    std::string props;
    std::string error_start;
  };
  // The first two parse but are not objects. The last two do not parse, and the parser's message
  // with its position is passed on: column 2 is the `n` after the brace, column 0 an empty text.
  const Case cases[] = {
      {"[1,2]", "are not a JSON object"},
      {R"("text")", "are not a JSON object"},
      {"{not json", "are not valid JSON (key must be a string at line 1 column 2)"},
      {"", "are not valid JSON (EOF while parsing a value at line 1 column 0)"},
  };
  Workspace ws;
  for (const auto& c : cases) {
    const std::string id = ws.create("note");
    // A known version makes an unwanted write visible. The check for 7 below also relies on
    // force_props leaving updated_at alone.
    ws.exec("UPDATE objects SET updated_at = 7 WHERE id = '" + id + "'");
    ws.force_props(id, c.props);
    EXPECT_EQ(ws.call("set_tags", set_tags_payload(id, R"(["x"])")),
              fmt::format("error: cannot set tags: the props of {} {}", id, c.error_start))
        << c.props;
    EXPECT_EQ(ws.props_of(id), c.props);
    EXPECT_EQ(ws.scalar("SELECT updated_at FROM objects WHERE id = '" + id + "'"), "7");
  }
}

TEST(TagsSetTags, UnknownIdAnswersNullAndWritesNothing) {
  Workspace ws;
  const std::string before = ws.scalar("SELECT count(*) FROM integration_events");
  EXPECT_EQ(ws.call("set_tags", R"({"id":"missing","tags":["a"]})"), "null");
  EXPECT_EQ(ws.scalar("SELECT count(*) FROM integration_events"), before);
}

TEST(TagsSetTags, VersionAlwaysRises) {
  Workspace ws;
  const std::string id = ws.create("note");
  const auto first = read_answer(ws.call("set_tags", set_tags_payload(id, R"(["a"])")));
  const auto second = read_answer(ws.call("set_tags", set_tags_payload(id, R"(["b"])")));
  // Both calls can fall within the same millisecond, so a version taken from the clock alone could
  // repeat.
  EXPECT_GE(second.updated_at, first.updated_at + 1);

  // A stored version ahead of the clock still goes up by exactly one.
  const std::int64_t ahead = common::now_ms() + 3'600'000;
  // The stored version is one hour ahead in milliseconds; taking the clock's value here would move
  // the version backwards.
  ws.exec(fmt::format("UPDATE objects SET updated_at = {} WHERE id = '{}'", ahead, id));
  EXPECT_EQ(read_answer(ws.call("set_tags", set_tags_payload(id, "[]"))).updated_at, ahead + 1);
}

TEST(TagsSetTags, TrashedObjectStaysInTheTrashAndItsTagsCount) {
  Workspace ws;
  const std::string id = ws.create("note");
  ws.exec("UPDATE objects SET trashed_at = 5 WHERE id = '" + id + "'");
  const std::string answer = ws.call("set_tags", set_tags_payload(id, R"(["binned"])"));
  EXPECT_NE(answer.find(R"("trashed_at":5)"), std::string::npos) << answer;
  EXPECT_EQ(ws.call("list_all_tags", "{}"), R"(["binned"])");
}

TEST(TagsSetTags, ArgumentsAreDecodedBeforeAnythingRuns) {
  Workspace ws;
  const std::string id = ws.create("note", R"({"tags":["keep"]})");
  struct Case {
    std::string payload;
    std::string answer;
  };
  // In the last case both arguments are wrong and only `id` is reported, so decoding stops at the
  // first bad argument, with `id` before `tags`.
  const Case cases[] = {
      {R"({"id":"x"})",
       "error: invalid args `tags` for command `set_tags`: command set_tags missing required key "
       "tags"},
      {R"({"id":"x","tags":"a"})",
       "error: invalid args `tags` for command `set_tags`: invalid type: string \"a\", expected a "
       "sequence"},
      {R"({"id":null,"tags":[1]})",
       "error: invalid args `id` for command `set_tags`: invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ws.call("set_tags", c.payload), c.answer);
  }
  // An array holding a number is refused as a whole.
  EXPECT_TRUE(ws.call("set_tags", set_tags_payload(id, R"(["a",1])"))
                  .starts_with("error: invalid args `tags` for command `set_tags`"));
  EXPECT_EQ(ws.props_of(id), R"({"tags":["keep"]})");
}

TEST(TagsListAllTags, GathersDistinctTextTagsOfEveryObjectSorted) {
  Workspace ws;
  ws.create("task", R"({"tags":["b","a","b"]})");
  ws.create("note", R"({"tags":["a","apple"]})");
  const std::string archived = ws.create("note", R"({"tags":["Zebra"]})");
  ws.exec("UPDATE objects SET archived_at = 1 WHERE id = '" + archived + "'");
  // A bare string counts as a single tag, and nested arrays or objects inside a list count by
  // their JSON text. Props that are an array at the top, or that do not parse, add nothing and do
  // not fail the command.
  ws.create("note", R"({"tags":"solo"})");
  ws.create("note", R"({"tags":[["x"],{"k":1}]})");
  ws.create("note", R"({"other":1})");
  ws.create("note", R"([{"tags":["inside an array"]}])");
  const std::string broken = ws.create("note");
  ws.force_props(broken, "not json [");

  // The order is by byte and not by alphabet: Z (0x5A), [ (0x5B), a (0x61), then { (0x7B). The tag
  // "a" is held by two objects and appears once.
  const std::string expected =
      R"(["Zebra","[\"x\"]","a","apple","b","solo","{\"k\":1}"])";
  EXPECT_EQ(ws.call("list_all_tags", "{}"), expected);

  // Values that are not text are skipped instead of failing the whole list.
  ws.create("task", R"({"tags":[3,true,null,1.5,"c"]})");
  ws.create("task", R"({"tags":7})");
  EXPECT_EQ(ws.call("list_all_tags", R"({"ignored":true})"),
            R"(["Zebra","[\"x\"]","a","apple","b","c","solo","{\"k\":1}"])");
}

TEST(TagsListAllTags, EmptyWorkspaceAnswersAnEmptyList) {
  Workspace ws;
  // The command takes no arguments, so even a payload that is an array is accepted.
  EXPECT_EQ(ws.call("list_all_tags", "[]"), "[]");
}

}  // namespace
}  // namespace corvane::objects
