/*
 * Runs project_document on objects whose content is written straight into the table, and compares
 * the whole JSON answer, key order included. Each test makes its own workspace. Markdown and the
 * document form give the same kind of block list, where keys that don't apply are null. An unknown
 * id and empty content answer an empty list, and bad arguments an error text.
 */
#include <gtest/gtest.h>

#include "common/json.h"
#include "objects/workspace_fixture.h"

namespace corvane::objects {
namespace {

using testing::Workspace;

TEST(ProjectDocumentCommand, AnswersTheBlocksOfEitherContentForm) {
  Workspace ws;
  const std::string markdown = ws.create("project");
  ws.exec("UPDATE objects SET content = '# Title\n- [x] done\ntext' WHERE id = '" + markdown +
          "'");
  EXPECT_EQ(
      ws.call("project_document", R"({"objectId":")" + markdown + R"("})"),
      R"([{"kind":"heading","text":"Title","level":1,"language":null,"checked":null,"line":0},)"
      R"({"kind":"task","text":"done","level":null,"language":null,"checked":true,"line":1},)"
      R"({"kind":"paragraph","text":"text","level":null,"language":null,"checked":null,"line":2}])");

  // The document form; trashed and archived objects answer all the same.
  const std::string doc = ws.create("note");
  ws.exec(R"(UPDATE objects SET trashed_at = 1, archived_at = 1, content = '{"type":"doc",)"
          R"("content":[{"type":"heading","attrs":{"level":9},"content":[{"type":"text",)"
          R"("text":"Deep"}]}]}' WHERE id = ')" + doc + "'");
  // The stored level 9 comes back as 6, and the extra argument is ignored.
  EXPECT_EQ(
      ws.call("project_document", R"({"objectId":")" + doc + R"(","extra":1})"),
      R"([{"kind":"heading","text":"Deep","level":6,"language":null,"checked":null,"line":0}])");
}

TEST(ProjectDocumentCommand, EmptyListForAnUnknownIdOrEmptyContent) {
  Workspace ws;
  const std::string id = ws.create("project");
  ws.exec("UPDATE objects SET content = '' WHERE id = '" + id + "'");
  struct Case {
    std::string payload;
    std::string answer;
  };
  // {"id":"x"} counts as a missing key, while a number under the right key is a type error.
  const Case cases[] = {
      {R"({"objectId":"nobody"})", "[]"},
      {R"({"objectId":")" + id + R"("})", "[]"},
      {R"({"id":"x"})",
       "error: invalid args `objectId` for command `project_document`: command project_document "
       "missing required key objectId"},
      {R"({"objectId":7})",
       "error: invalid args `objectId` for command `project_document`: invalid type: integer "
       "`7`, expected a string"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ws.call("project_document", c.payload), c.answer) << c.payload;
  }
}

}  // namespace
}  // namespace corvane::objects
