// The cleanup tools on pipes: a proposal filed as one pending request of the
// running application's session, and the read of its decision.
#include <string>

#include <gtest/gtest.h>

#include "common/json.h"
#include "mcp/cleanup_request.h"
#include "mcp/session.h"
#include "mcp_server/running_application.h"
#include "mcp_server/workspace_fixture.h"

namespace corvane::mcp_server::testing {
namespace {

// Drives the two cleanup tools through a server process while the test plays the application and
// the user by writing to the same workspace database. One test follows a proposal from its
// refusals to the stored request and then to its decision; the other checks that a single
// unsuitable note keeps the whole proposal out of the table. Proposals need a RunningApplication
// and a row for the scope in mcp_cleanup_scopes, so the tests set these up before they expect a
// request to be filed.
json::Object proposal(std::string_view scope, json::Array items) {
  json::Object args{{"scopeId", scope}, {"reason", "duplicates"}};
  args.emplace_back("items", json::Value(std::move(items)));
  return args;
}

// A failed lookup and an absent version both give empty text, so an expectation built on it fails
// by comparison instead of dereferencing nothing.
std::string version_of(TestWorkspace& workspace, const std::string& id) {
  auto version = mcp::object_snapshot_version(workspace.conn(), id);
  return version && *version ? **version : std::string();
}

TEST(McpServerCleanup, AProposalIsFiledForTheRunningSession) {
  TestWorkspace workspace;
  const objects::Object first = workspace.add("note", "Old copy");
  const objects::Object second = workspace.add("note", "Older copy");
  {
    auto server = workspace.start_initialized(Mode::Normal);
    // The scope is not allowed yet either, so this answer also shows that the check for a running
    // application comes first.
    EXPECT_EQ(server->tool("propose_note_cleanup", proposal("workspace", {json::Object{{"id", first.id}}})).text,
              "Corvane is not running. Open Corvane and try again.");
  }
  RunningApplication app(workspace.path());
  auto server = workspace.start_initialized(Mode::Normal, "agent-x");
  const ToolAnswer not_allowed =
      server->tool("propose_note_cleanup", proposal("workspace", {json::Object{{"id", first.id}}}));
  EXPECT_TRUE(not_allowed.is_error);
  EXPECT_EQ(not_allowed.text,
            "Cleanup is not allowed in the scope workspace. The user can allow it in Corvane's MCP settings.");

  // The server was started before this row existed, so the permission has to be looked up at the
  // call and not once at start-up.
  workspace.conn().execute("INSERT INTO mcp_cleanup_scopes (scope_id, enabled_at) VALUES ('workspace', 1)");
  const std::string seen = server->tool_json("get_note", {{"id", first.id}}).find("version")->as_string();
  // The first item names the version that get_note answered and the second names none; both forms
  // must be accepted.
  const json::Value filed = server->tool_json(
      "propose_note_cleanup",
      proposal("workspace", {json::Object{{"id", first.id}, {"version", seen}}, json::Object{{"id", second.id}}}));
  const std::string request_id = filed.find("requestId")->as_string();
  EXPECT_EQ(filed.find("message")->as_string(), "Corvane still needs the user's approval.");
  // The two times differ from run to run, so only their distance is compared. The session is the
  // running application's and the client is the name given when the server was initialized.
  EXPECT_EQ(db::testing::query(workspace.conn(),
                               "SELECT session_id, client, reason, scope_id, status, expires_at - created_at, "
                               "decided_at FROM mcp_cleanup_requests WHERE id = '" + request_id + "'"),
            (db::testing::Rows{{std::string(RunningApplication::kSession), "agent-x", "duplicates", "workspace",
                                "pending", "900000", "NULL"}}));
  auto stored = mcp::load_cleanup_request(workspace.conn(), request_id);
  ASSERT_TRUE(stored && *stored);
  // Titles are filled in from the notes. The first item keeps the version it came with, while the
  // second gets the note's current one.
  EXPECT_EQ((*stored)->items, (std::vector<mcp::RequestItem>{{first.id, "Old copy", seen},
                                                             {second.id, "Older copy", version_of(workspace, second.id)}}));

  EXPECT_EQ(server->tool_json("get_note_cleanup", {{"requestId", request_id}}).find("status")->as_string(), "pending");
  // The test decides in the user's place. The statement needs no WHERE because the table holds
  // just the one request.
  workspace.conn().execute(
      "UPDATE mcp_cleanup_requests SET status = 'rejected', decided_at = 7, detail = 'rejected by the user'");
  EXPECT_EQ(json::write(server->tool_json("get_note_cleanup", {{"requestId", request_id}})),
            R"({"status":"rejected","decided_at":7,"detail":"rejected by the user"})");
  EXPECT_EQ(server->tool("get_note_cleanup", {{"requestId", "nope"}}).text, "Cleanup request not found.");
}

TEST(McpServerCleanup, ANoteThatMayNotGoStopsTheWholeProposal) {
  TestWorkspace workspace;
  const objects::Object keep = workspace.add("note", "Keep");
  const objects::Object favourite = workspace.add("note", "Favourite");
  const objects::Object task = workspace.add("task", "A task");
  const objects::Object secret = workspace.add("note", "Secret", R"({"_protected":true})");
  RunningApplication app(workspace.path());
  // The favourite's id goes in with the session. Its row is an ordinary note like "Keep", so this
  // is the only reason for it to be refused as protected.
  ASSERT_TRUE(mcp::upsert_cleanup_session(workspace.conn(), RunningApplication::kSession, favourite.id));
  workspace.conn().execute("INSERT INTO mcp_cleanup_scopes (scope_id, enabled_at) VALUES ('workspace', 1)");
  auto server = workspace.start_initialized(Mode::Normal);
  struct Case {
    json::Object item;
    std::string problem;
  };
  // Each case proposes one item, so the problem in the answer can only come from that item. The
  // secret note does exist, yet it is reported as gone, so the answer does not reveal it.
  const std::vector<Case> cases = {
      {{{"id", keep.id}, {"version", "0000"}}, keep.id + ": changed since the AI looked at it"},
      {{{"id", favourite.id}}, favourite.id + ": protected"},
      {{{"id", task.id}}, task.id + ": not a note"},
      {{{"id", secret.id}}, secret.id + ": no longer exists"},
  };
  for (const Case& c : cases) {
    const ToolAnswer answer = server->tool("propose_note_cleanup", proposal("workspace", {c.item}));
    EXPECT_TRUE(answer.is_error);
    EXPECT_EQ(answer.text, "Nothing was proposed: " + c.problem);
  }
  // Without a stale version "Keep" has no problem of its own; naming it twice is what is refused,
  // with a message that lacks the usual prefix.
  EXPECT_EQ(server->tool("propose_note_cleanup", proposal("workspace", {json::Object{{"id", keep.id}},
                                                                        json::Object{{"id", keep.id}}}))
                .text,
            "The note " + keep.id + " is named twice.");
  // Covers all five refused proposals at once: the four cases and the repeated note.
  EXPECT_EQ(db::testing::scalar(workspace.conn(), "SELECT count(*) FROM mcp_cleanup_requests"), "0");
}

}  // namespace
}  // namespace corvane::mcp_server::testing
