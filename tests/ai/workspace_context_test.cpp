/*
 * Builds the workspace context, a text block of recent records, from small test databases and
 * checks its layout and limits. The text lists the records that may be read, newest first, below a
 * header line. Two limits are pinned: 900 characters of content per entry, and a total size after
 * which no further entry is added. The last two tests use a plain handle instead of the fixture,
 * to cover how the database is found.
 */
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "ai/api_turn.h"
#include "ai_fixture.h"

namespace corvane::ai {
namespace {

using testing::AiWorkspace;

// A failed build is recorded as a test failure, and the empty string returned then lets the
// caller's checks run on.
std::string context_of(AiWorkspace& ws) {
  auto text = build_workspace_context(ws.app());
  EXPECT_TRUE(text.has_value()) << text.error();
  return text.value_or("");
}

TEST(WorkspaceContext, EmptyWorkspaceIsTheHeaderLine) {
  AiWorkspace ws;
  ws.insert({.id = "a", .archived = true});
  ws.insert({.id = "t", .trashed = true});
  EXPECT_EQ(context_of(ws), "Recent workspace records (read-only context):\n");
}

TEST(WorkspaceContext, EntriesNewestFirstWithLineFeedsHandled) {
  AiWorkspace ws;
  // Line feeds turn into spaces in the content only: its carriage return stays, and so does the
  // line feed in the title. The props keep their key order, b before a.
  ws.insert({.id = "old", .type = "task", .title = "Two\nlines", .content = "a\r\nb\nc", .props = R"({"b":1,"a":"x\ny"})",
             .updated_at = 5});
  ws.insert({.id = "new", .title = "Newest", .content = "", .updated_at = 9});
  EXPECT_EQ(context_of(ws),
            "Recent workspace records (read-only context):\n"
            "- [note] Newest (id: new)\n  properties: {}\n  content: \n"
            "- [task] Two\nlines (id: old)\n  properties: {\"b\":1,\"a\":\"x\\ny\"}\n  content: a\r b c\n");
}

TEST(WorkspaceContext, ContentCutToNineHundredCharacters) {
  auto times = [](std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
      out += piece;
    }
    return out;
  };
  const std::string e_acute = "\xc3\xa9";
  const std::string euro = "\xe2\x82\xac";
  const struct {
    std::string content;
    std::string kept;
  } cases[] = {
      {times(e_acute, 1000), times(e_acute, 900)},
      // The 900th character's last bytes lie past the first 900 bytes.
      {times("a", 899) + euro + "bc", times("a", 899) + euro},
      {times(euro, 300) + times("a", 700), times(euro, 300) + times("a", 600)},
      {times("a", 900) + "\n", times("a", 900)},
      {"short\nline", "short line"},
  };
  // Each case has a workspace of its own, so the text after the content label runs to the end of
  // the output. The limit counts characters, not bytes: 300 euro signs and 600 letters are 900
  // characters but 1,500 bytes.
  for (const auto& c : cases) {
    AiWorkspace ws;
    ws.insert({.id = "x", .content = c.content});
    const std::string text = context_of(ws);
    const auto start = text.find("content: ") + std::string("content: ").size();
    EXPECT_EQ(text.substr(start), c.kept + "\n") << c.content.size();
  }
}

TEST(WorkspaceContext, StopsAfterTheEntryThatCrossesTheLimit) {
  AiWorkspace ws;
  // Each entry is about 1,850 bytes: the 33rd crosses 60,000 and stays whole.
  const std::string content(900, 'x');
  // The time falls as i grows, so o00 is listed first and the 33rd entry is o32.
  for (int i = 0; i < 40; ++i) {
    ws.insert({.id = fmt::format("o{:02}", i), .title = std::string(900, 't'), .content = content,
               .updated_at = 1000 - i});
  }
  const std::string text = context_of(ws);
  EXPECT_GT(text.size(), kContextStopBytes);
  EXPECT_TRUE(text.ends_with(content + "\n"));
  // Without its last entry the text must still be within the limit, which shows that the builder
  // stopped at the first entry to cross it.
  const std::string without_last = text.substr(0, text.rfind("- ["));
  EXPECT_LE(without_last.size(), kContextStopBytes);
  EXPECT_EQ(text.find("(id: o33)"), std::string::npos);
  EXPECT_NE(text.find("(id: o32)"), std::string::npos);
}

TEST(WorkspaceContext, OnlyRecordsTheReadingRuleAllowsCountTowardsTheLimit) {
  AiWorkspace ws;
  // 120 unreadable records newer than every readable one.
  for (int i = 0; i < 120; ++i) {
    // Even numbers are financial entries, odd ones protected notes. Being newer, they would be
    // listed before p, so finding p below shows that they did not use up the limit.
    const bool finance = i % 2 == 0;
    ws.insert({.id = fmt::format("hidden{}", i), .type = finance ? "financial_entry" : "note",
               .props = finance ? "{}" : R"({"_protected":true})", .updated_at = 10000 + i});
  }
  ws.insert({.id = "p", .type = "project", .props = R"({"_x":1,"plannedBudget":5,"status":"open"})",
             .updated_at = 50});
  ws.insert({.id = "v", .type = "vendor", .updated_at = 40});
  const std::string off = context_of(ws);
  EXPECT_EQ(off.find("hidden"), std::string::npos);
  EXPECT_NE(off.find("- [project] T (id: p)\n  properties: {\"status\":\"open\"}\n"), std::string::npos);
  EXPECT_EQ(off.find("(id: v)"), std::string::npos);

  // The finance switch brings back financial entries and the budget key; the protected note and
  // the key _x stay out.
  ws.set_include_finance(true);
  const std::string on = context_of(ws);
  EXPECT_NE(on.find("properties: {\"plannedBudget\":5,\"status\":\"open\"}"), std::string::npos);
  EXPECT_NE(on.find("- [financial_entry] T (id: hidden118)"), std::string::npos);
  EXPECT_EQ(on.find("(id: hidden1)\n"), std::string::npos);
}

TEST(WorkspaceContext, OpensTheFileUnderAFolderNameThatIsNotUtf8) {
  db::testing::TempDir tmp;
  const std::filesystem::path plain = tmp.path() / "plain";
  // The byte e9 followed by a space is not valid UTF-8, and #, ? and % have meanings of their own
  // in a URI.
  const std::filesystem::path home = tmp.path() / "caf\xe9 #?%";
  std::filesystem::create_directories(plain / "com.corvane.app");
  {
    auto conn = db::open_database((plain / "com.corvane.app" / "corvane.db").string());
    ASSERT_TRUE(conn.has_value());
    ASSERT_TRUE((*conn)->execute("INSERT INTO objects (id, type, title, content, props, created_at, updated_at) "
                                 "VALUES ('n', 'note', 'Here', '', '{}', 1, 1)")
                    .has_value());
  }
  // The connection went out of scope with the block above, before the folder changes its name.
  std::filesystem::rename(plain, home);
  auto handle = corvane::testing::make_handle(home.string());
  auto text = build_workspace_context(*handle);
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_NE(text->find("(id: n)"), std::string::npos);
  // A single entry means that no second folder was made under an altered spelling of the name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), std::filesystem::directory_iterator{}), 1);
}

TEST(WorkspaceContext, UnknownDataHomeIsThePathLookupsError) {
  auto handle = corvane::testing::make_handle("");
  EXPECT_EQ(build_workspace_context(*handle).error(), "unknown path");
}

}  // namespace
}  // namespace corvane::ai
