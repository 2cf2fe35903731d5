// The server's tools: the table that `tools/list` shows and `tools/call` runs.
//
// Both modes have the six reading and proposing tools; the normal mode adds
// the four that write through the application. Every tool reads in one short
// transaction of its own and never keeps one open while it waits for the
// application.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/sqlite.h"
#include "mcp_server/workspace.h"
#include "mcp_server/write_client.h"

namespace corvane::mcp_server {

// What a tool works with. One per server; tools run one at a time.
struct ToolContext {
  sqlite::Connection& conn;
  Mode mode = Mode::Normal;
  std::string client_name;  // clientInfo.name of `initialize`, empty before it
  WriteWait write_wait;
};

// A tool's answer: a JSON value written compact as the result text, or the
// plain text of a failure.
using ToolResult = std::expected<json::Value, std::string>;
using ToolHandler = ToolResult (*)(ToolContext& context, const json::Object& arguments);

enum class ToolModes { Both, ProposeOnly, Normal };

struct Tool {
  std::string_view name;
  std::string_view description;
  std::string_view input_schema;  // JSON Schema text of the arguments object
  ToolModes modes = ToolModes::Both;
  ToolHandler handler = nullptr;
};

// The tools of `mode`, in the order they are listed.
std::vector<const Tool*> tools_for(Mode mode);

// The tool of `mode` named `name`, or nullptr.
const Tool* find_tool(Mode mode, std::string_view name);

// The `tools/list` result: {"tools":[{"name","description","inputSchema"},…]}.
json::Value tool_list_json(Mode mode);

// The `tools/call` result: {"content":[{"type":"text","text":…}],"isError":…}.
// `arguments` that are not an object (nor absent) are a tool error. The text
// is a json::Text holding its string literal, written already: it is only
// ever written out.
json::Value call_tool(const Tool& tool, ToolContext& context, const json::Value* arguments);

// The texts the tools answer that the rest of the program does not define.
inline constexpr std::string_view kObjectNotFoundText = "Object not found.";
inline constexpr std::string_view kAwaitingApprovalText = "Corvane still needs the user's approval.";

// The tool handlers (read_tools.cpp, write_tools.cpp, cleanup_tools.cpp).
ToolResult search_notes(ToolContext& context, const json::Object& arguments);
ToolResult list_notes(ToolContext& context, const json::Object& arguments);
ToolResult get_note(ToolContext& context, const json::Object& arguments);
ToolResult list_types(ToolContext& context, const json::Object& arguments);
ToolResult list_changes(ToolContext& context, const json::Object& arguments);
ToolResult propose_object_update_only(ToolContext& context, const json::Object& arguments);
ToolResult propose_object_update_queued(ToolContext& context, const json::Object& arguments);
ToolResult create_note(ToolContext& context, const json::Object& arguments);
ToolResult undo_note_update(ToolContext& context, const json::Object& arguments);
ToolResult propose_note_cleanup(ToolContext& context, const json::Object& arguments);
ToolResult get_note_cleanup(ToolContext& context, const json::Object& arguments);

}  // namespace corvane::mcp_server
