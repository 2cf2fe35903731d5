// The tools that change records, on pipes, with the application's side played
// by a thread that heartbeats and runs queue passes on its own connection.
#include <chrono>

#include <gtest/gtest.h>

#include "common/json.h"
#include "mcp_server/running_application.h"
#include "mcp_server/workspace_fixture.h"

namespace corvane::mcp_server::testing {
namespace {

using namespace std::chrono_literals;

// A patch replaces the members it names, drops those it sets to null and leaves the rest.
// `_protected` can't be set this way: the second step sends true and the stored value stays false.
TEST(McpServerWrites, PropsArePatchedOntoTheCurrentOnes) {
  TestWorkspace workspace;
  const objects::Object task = workspace.add("task", "Pay rent",
                                             R"({"_protected":false,"due":"2025-01-01","priority":"high",)"
                                             R"("status":"todo","openingCash":5})",
                                             std::nullopt, "Old body");
  RunningApplication app(workspace.path());
  auto server = workspace.start_initialized(Mode::Normal);
  struct Step {
    std::string patch;
    std::string props;  // stored afterwards
  };
  const std::vector<Step> steps = {
      {R"({"status":"done"})", R"({"_protected":false,"due":"2025-01-01","openingCash":5,"priority":"high","status":"done"})"},
      {R"({"due":null,"_protected":true})", R"({"_protected":false,"openingCash":5,"priority":"high","status":"done"})"},
  };
  for (const Step& step : steps) {
    // Read afresh in each step, because expectedUpdatedAt must equal the stored time and the step
    // before has already changed the object.
    const objects::Object before = workspace.get(task.id);
    json::Object update{{"id", task.id}, {"expectedUpdatedAt", before.updated_at}};
    update.emplace_back("props", std::move(*json::parse(step.patch)));
    const ToolAnswer answer = server->tool("propose_object_update", std::move(update));
    ASSERT_FALSE(answer.is_error) << answer.text;
    EXPECT_NE(answer.text.find(R"("id":")" + task.id + "\""), std::string::npos) << answer.text;
    const objects::Object after = workspace.get(task.id);
    // The comparison is on the stored text, so it also pins the key order: `priority` was stored
    // before `openingCash` and comes back after it.
    EXPECT_EQ(after.props, step.props) << step.patch;
    EXPECT_EQ(after.title, "Pay rent");
    EXPECT_EQ(after.content, "Old body");
  }
}

// Content sent as Markdown is stored as a JSON document. The update answers a historyId, which is
// what undo_note_update needs to find the state to go back to.
TEST(McpServerWrites, MarkdownBecomesADocumentAndAnUpdateCanBeUndone) {
  TestWorkspace workspace;
  const objects::Object project = workspace.add("project", "Garden");
  const objects::Object note = workspace.add("note", "Ideas");
  RunningApplication app(workspace.path());
  auto server = workspace.start_initialized(Mode::Normal);

  const json::Value updated = server->tool_json(
      "propose_object_update",
      {{"id", note.id}, {"expectedUpdatedAt", note.updated_at}, {"title", "Garden ideas"}, {"content", "# Beds\n- roses"}});
  auto content = json::parse(workspace.get(note.id).content);
  ASSERT_TRUE(content) << workspace.get(note.id).content;
  // The line "# Beds" has to become the first block, a heading, ahead of the list.
  EXPECT_EQ(content->find("content")->as_array().at(0).find("type")->as_string(), "heading");
  EXPECT_EQ(workspace.get(note.id).title, "Garden ideas");

  const json::Value undone = server->tool_json(
      "undo_note_update", {{"id", note.id}, {"historyId", updated.find("historyId")->as_int()}});
  EXPECT_EQ(undone.find("id")->as_string(), note.id);
  EXPECT_EQ(workspace.get(note.id).title, "Ideas");

  // Despite its name, create_note takes the type from its arguments, here a task placed under the
  // project.
  const json::Value created = server->tool_json(
      "create_note", {{"type", "task"}, {"title", "Water"}, {"content", "daily"}, {"parentId", project.id}});
  const objects::Object task = workspace.get(created.find("id")->as_string());
  EXPECT_EQ(task.type, "task");
  EXPECT_EQ(task.parent_id, project.id);
  EXPECT_EQ(task.content, R"({"content":[{"content":[{"text":"daily","type":"text"}],"type":"paragraph"}],"type":"doc"})");
}

TEST(McpServerWrites, RefusalsCarryTheirTexts) {
  TestWorkspace workspace;
  const objects::Object note = workspace.add("note", "Plain");
  const objects::Object secret = workspace.add("note", "Secret", R"({"_protected":true})");
  const objects::Object project = workspace.add("project", "Not editable");
  {
    // Without the application nothing is queued, and the answer comes at once.
    auto server = workspace.start_initialized(Mode::Normal);
    const auto start = std::chrono::steady_clock::now();
    // No RunningApplication exists in this block, so the tool has to refuse by itself.
    EXPECT_EQ(server->tool("create_note", {{"type", "note"}, {"title", "x"}}).text,
              "Corvane is not running. Open Corvane and try again.");
    // The time limit shows that the refusal doesn't come from waiting for an answer that nobody
    // will give.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // A row left here could be carried out later, when the application starts, although the caller
    // was told that the call had failed.
    EXPECT_EQ(db::testing::scalar(workspace.conn(), "SELECT count(*) FROM mcp_write_requests"), "0");
  }
  // Created only after the block above, which needs the application to be absent. It outlives the
  // servers of the loop below.
  RunningApplication app(workspace.path());
  // Both modes must refuse alike, so a proposal that could not be carried out is turned down
  // before the user is asked about it.
  for (const Mode mode : {Mode::Normal, Mode::ProposeOnly}) {
    auto server = workspace.start_initialized(mode);
    struct Case {
      objects::Object object;
      std::int64_t expected_updated_at;
      std::string text;
    };
    // Each case fails for one reason. The first is off by one from the stored time, while the
    // other two send the right time. The protected note gets the words "Object not found.", so the
    // answer doesn't reveal that it exists.
    const std::vector<Case> cases = {
        {note, note.updated_at - 1, "Conflict: the object changed after the proposal was prepared."},
        {secret, secret.updated_at, "Object not found."},
        {project, project.updated_at, "Objects of type \"project\" cannot be changed through MCP."},
    };
    for (const Case& c : cases) {
      const ToolAnswer answer = server->tool(
          "propose_object_update", {{"id", c.object.id}, {"expectedUpdatedAt", c.expected_updated_at}, {"title", "y"}});
      EXPECT_TRUE(answer.is_error);
      EXPECT_EQ(answer.text, c.text);
    }
  }
  // The application still runs here, so the refusal below comes from the setting and not from a
  // missing application.
  workspace.set_setting("allow_edits", "0");
  auto server = workspace.start_initialized(Mode::Normal);
  const ToolAnswer off = server->tool("create_note", {{"type", "note"}, {"title", "x"}});
  EXPECT_TRUE(off.is_error);
  EXPECT_EQ(off.text, "Edits through MCP are turned off in Corvane.");
}

// No application is started in this test: a proposal is answered without one and leaves the note
// as it was.
TEST(McpServerWrites, ProposeOnlyDescribesTheChangeForApproval) {
  TestWorkspace workspace;
  const objects::Object note = workspace.add("note", "Draft");
  auto server = workspace.start_initialized(Mode::ProposeOnly);
  const json::Value answer = server->tool_json(
      "propose_object_update",
      {{"id", note.id}, {"expectedUpdatedAt", note.updated_at}, {"title", "Final"}, {"reason", "asked"}});
  EXPECT_EQ(answer.find("message")->as_string(), "Corvane still needs the user's approval.");
  // The proposal lists content and props as null when the call left them out, so whoever approves
  // it can tell them from changed fields. The text is compared whole, which fixes the member order
  // too.
  EXPECT_EQ(json::write(*answer.find("proposal")),
            R"({"id":")" + note.id + R"(","expectedUpdatedAt":)" + std::to_string(note.updated_at) +
                R"(,"title":"Final","content":null,"props":null,"reason":"asked"})");
  EXPECT_EQ(workspace.get(note.id).title, "Draft");
}

}  // namespace
}  // namespace corvane::mcp_server::testing
