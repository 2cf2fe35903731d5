// The server's line protocol and start-up, on pipes.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.h"
#include "mcp_server/line_io.h"
#include "mcp_server/workspace_fixture.h"

namespace corvane::mcp_server::testing {
namespace {

// Talks JSON-RPC to a server process line by line and checks the replies, the tool lists, the exit
// codes and the effect on the workspace file. Small helpers parse a reply and pull out its error
// code or the tool names, so a test can compare whole tables of cases. Replies are read in the
// order in which the requests were sent, which makes an unexpected extra answer show up as a
// mismatch in a later case.
json::Value parsed(const std::optional<std::string>& line) {
  EXPECT_TRUE(line.has_value()) << "no answer";
  auto value = json::parse(line.value_or("null"));
  EXPECT_TRUE(value) << *line;
  return value ? std::move(*value) : json::Value(nullptr);
}

// A reply without an error member gives 0, the value that the case tables use for a result.
std::int64_t error_code(const json::Value& reply) {
  const json::Value* error = reply.find("error");
  return error != nullptr ? error->find("code")->as_int() : 0;
}

// Keeps the server's order, which the callers compare, and checks on the way that every tool has a
// description and an object schema.
std::vector<std::string> tool_names(ServerProcess& server) {
  std::vector<std::string> names;
  json::Value reply = server.request("tools/list");
  for (const json::Value& tool : reply.find("result")->find("tools")->as_array()) {
    names.push_back(tool.find("name")->as_string());
    EXPECT_EQ(tool.find("inputSchema")->find("type")->as_string(), "object") << names.back();
    EXPECT_FALSE(tool.find("description")->as_string().empty()) << names.back();
  }
  return names;
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(McpServerProtocol, FaultyLinesAreAnsweredAndTheSessionGoesOn) {
  TestWorkspace workspace;
  auto server = workspace.start(Mode::Normal);
  struct Case {
    std::string line;
    std::int64_t code;  // 0: a result
    std::string id;     // the id the answer carries, as JSON
  };
  // The id comes back whenever the request object has one, even if the rest is faulty, as for 3
  // and "four". Where there is no such object the id is null. An array is refused as a whole with
  // one answer, although the ping inside it is valid.
  const std::vector<Case> cases = {
      {"{not json", -32700, "null"},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", 0, "1"},
      {R"([{"jsonrpc":"2.0","id":2,"method":"ping"}])", -32600, "null"},
      {R"({"jsonrpc":"1.0","id":3,"method":"ping"})", -32600, "3"},
      {R"({"jsonrpc":"2.0","id":"four"})", -32600, "\"four\""},
      {R"("just a string")", -32600, "null"},
      {R"({"jsonrpc":"2.0","id":5,"method":"resources/list"})", -32601, "5"},
      {R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"no_such_tool"}})", -32602, "6"},
      {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"arguments":{}}})", -32602, "7"},
      {R"({"jsonrpc":"2.0","id":"eight","method":"ping"})", 0, "\"eight\""},
  };
  // Notifications and responses are never answered: the ping after them is
  // the next line out.
  server->send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  server->send(R"({"jsonrpc":"2.0","id":99,"result":{}})");
  // An empty line must stay unanswered as well. An answer to it would be read as the reply to the
  // first case and shift all the later ones.
  server->send("");
  for (const Case& c : cases) {
    server->send(c.line);
    json::Value reply = parsed(server->read_line());
    EXPECT_EQ(error_code(reply), c.code) << c.line;
    EXPECT_EQ(json::write(*reply.find("id")), c.id) << c.line;
    if (c.code == 0) {
      EXPECT_EQ(json::write(*reply.find("result")), "{}");
    }
  }
  // End of input is the regular way to end a session, so after all the faulty lines the server
  // still exits with 0.
  server->close_input();
  EXPECT_EQ(server->exit_code(), 0);
}

TEST(McpServerProtocol, AnOverlongLineIsRefusedWithoutEndingTheSession) {
  TestWorkspace workspace;
  auto server = workspace.start(Mode::ProposeOnly);
  // The padding alone is one byte over the limit, so the line is too long whatever surrounds it.
  const std::string huge(kMaxLineBytes + 1, 'x');
  server->send(R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")" + huge + R"("}})");
  server->send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  // The line is well-formed JSON, so the parse error code can only be due to its length.
  EXPECT_EQ(error_code(parsed(server->read_line())), -32700);
  // The very next reply belongs to the second ping, so the rest of the long line was dropped and
  // not taken for further requests.
  EXPECT_EQ(json::write(*parsed(server->read_line()).find("id")), "2");
}

TEST(McpServerProtocol, InitializeNegotiatesTheProtocolVersion) {
  TestWorkspace workspace;
  auto server = workspace.start(Mode::ProposeOnly);
  // The first column is raw JSON, which lets 42 be sent as a number. The four supported versions
  // come back unchanged; an unknown one and a value of the wrong type both get 2025-11-25.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("2024-11-05")", "2024-11-05"}, {R"("2025-06-18")", "2025-06-18"}, {R"("2025-03-26")", "2025-03-26"},
      {R"("2025-11-25")", "2025-11-25"}, {R"("1999-01-01")", "2025-11-25"}, {"42", "2025-11-25"},
  };
  for (const auto& [asked, answered] : cases) {
    auto params = json::parse(R"({"protocolVersion":)" + asked + R"(,"capabilities":{},"clientInfo":{"name":"t"}})");
    json::Value reply = server->request("initialize", std::move(*params));
    const json::Value* result = reply.find("result");
    ASSERT_NE(result, nullptr) << json::write(reply);
    EXPECT_EQ(result->find("protocolVersion")->as_string(), answered) << asked;
    EXPECT_EQ(json::write(*result->find("capabilities")), R"({"tools":{"listChanged":false}})");
    EXPECT_EQ(result->find("serverInfo")->find("name")->as_string(), "corvane");
  }
}

TEST(McpServerProtocol, EachModeListsItsToolsInOrder) {
  TestWorkspace workspace;
  const std::vector<std::string> reading = {"search_notes", "list_notes", "get_note", "list_types", "list_changes",
                                            "propose_object_update"};
  // Normal mode lists the same reading tools first and then the four that are offered only there.
  // The vectors are compared whole, so a changed order fails too.
  std::vector<std::string> all = reading;
  all.insert(all.end(), {"create_note", "undo_note_update", "propose_note_cleanup", "get_note_cleanup"});
  EXPECT_EQ(tool_names(*workspace.start(Mode::ProposeOnly)), reading);
  EXPECT_EQ(tool_names(*workspace.start(Mode::Normal)), all);
}

TEST(McpServerProtocol, ProposeOnlyWritesNothingWhateverIsCalled) {
  TestWorkspace workspace;
  const objects::Object note = workspace.add("note", "Plan", R"({"status":"open"})");
  // strftime gives whole seconds, hence the factor for milliseconds. The row goes in before the
  // bytes are taken, so it is part of the expected file.
  workspace.conn().execute("INSERT INTO mcp_write_session VALUES (1, 's', strftime('%s','now') * 1000)");
  // Comparing bytes catches a write to any table, also one that no query here would look at.
  const std::string before = file_bytes(workspace.path());
  {
    auto server = workspace.start_initialized(Mode::ProposeOnly);
    const json::Object id{{"id", note.id}};
    json::Object update{{"id", note.id}, {"expectedUpdatedAt", note.updated_at}, {"title", "Renamed"}};
    // Proposing an update succeeds in this mode, but the file must stay as it was.
    EXPECT_EQ(server->tool("propose_object_update", update).is_error, false);
    // All the tools get the same arguments and their answers are ignored; only a trace in the file
    // would matter.
    for (const char* name : {"search_notes", "list_notes", "get_note", "list_types", "list_changes"}) {
      server->tool(name, json::Object{{"id", note.id}, {"query", "Plan"}});
    }
    for (const char* name : {"create_note", "undo_note_update", "propose_note_cleanup", "get_note_cleanup"}) {
      json::Object params{{"name", name}};
      params.emplace_back("arguments", json::Object{{"type", "note"}, {"title", "New"}, {"id", note.id}});
      // A tool left out of this mode's list is refused with the same code as a name that does not
      // exist.
      EXPECT_EQ(error_code(server->request("tools/call", std::move(params))), -32602) << name;
    }
    server->close_input();
    // Waiting for the exit means that anything written during shutdown is also in the file when it
    // is compared.
    EXPECT_EQ(server->exit_code(), 0);
  }
  EXPECT_EQ(file_bytes(workspace.path()), before);
}

TEST(McpServerProtocol, StartUpRefusals) {
  TestWorkspace workspace;
  // The directory exists and only the file is missing, so nothing but the server's own refusal
  // keeps it from being created.
  const std::string missing = (std::filesystem::path(workspace.path()).parent_path() / "typo.db").string();
  db::testing::TempDir old_dir;
  const std::string old_file = old_dir.file("old.db");
  // A database one schema version behind the current one.
  db::testing::open_at_version(db::kSchemaVersion - 1, old_file);
  // The two misspelt modes come with a valid database, so the mode alone must stop the server.
  // Falling back to normal mode there would offer writing tools to someone who asked for none.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"CORVANE_DB_PATH="},
      {"CORVANE_DB_PATH=" + missing},
      {"CORVANE_DB_PATH=" + missing, "CORVANE_MCP_APPROVAL_MODE=propose-only"},
      {"CORVANE_DB_PATH=" + workspace.path(), "CORVANE_MCP_APPROVAL_MODE=propose_only"},
      {"CORVANE_DB_PATH=" + workspace.path(), "CORVANE_MCP_APPROVAL_MODE=Propose-Only"},
      {"CORVANE_DB_PATH=" + old_file},
  };
  for (const auto& env : cases) {
    // Started directly instead of through the workspace, so that the process gets just the
    // variables of the case.
    ServerProcess server(env);
    // back() on an empty vector is undefined, so the case without variables needs its own label.
    EXPECT_EQ(server.exit_code(), 1) << (env.empty() ? "no environment" : env.back());
    EXPECT_NE(server.error_text(), "");
    EXPECT_FALSE(std::filesystem::exists(missing));
  }
}

}  // namespace
}  // namespace corvane::mcp_server::testing
