/*
 * Turns one line of input into at most one line of output. A blank line is dropped; otherwise
 * rpc::read_message sorts the line into a fault, which is answered at once, a call, which is
 * dispatched by its method name, or something that gets no answer. The session state is context_,
 * whose client_name the handshake fills in and later tool calls receive. Nothing here demands that
 * the handshake came first.
 */
#include "mcp_server/server.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "mcp_server/json_rpc.h"

namespace corvane::mcp_server {
namespace {

constexpr std::array<std::string_view, 4> kProtocolVersions = {"2025-11-25", "2025-06-18", "2025-03-26",
                                                               "2024-11-05"};

// An empty line counts as blank too, since all_of holds for an empty range, and so does the lone
// "\r" that a CRLF ending leaves behind.
bool blank(std::string_view line) {
  return std::ranges::all_of(line, [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// The pointer refers into `params` and is valid only as long as it. Params that are not an object
// give nullptr, so callers handle them like a missing key.
const json::Value* member(const json::Value& params, std::string_view key) {
  return params.is_object() ? params.as_object().find(key) : nullptr;
}

}  // namespace

std::string_view negotiated_protocol_version(const std::optional<std::string_view>& requested) {
  // A request for "2025-03-26" is answered "2025-03-26"; one for "2024-01-01", or none, gives
  // "2025-11-25".
  if (requested && std::ranges::find(kProtocolVersions, *requested) != kProtocolVersions.end()) {
    // The view is the caller's own text, not the table's entry, so that text must outlive its use.
    return *requested;
  }
  return kLatestProtocolVersion;
}

Server::Server(ToolContext context, std::string version) : context_(std::move(context)), version_(std::move(version)) {}

std::optional<std::string> Server::handle_line(std::string_view line) {
  if (blank(line)) {
    return std::nullopt;
  }
  // The message stays in this local until the answer is written, because handle_call works on
  // references into it.
  rpc::Message message = rpc::read_message(line);
  if (auto* fault = std::get_if<rpc::Fault>(&message)) {
    return rpc::error_line(fault->id, fault->code, fault->message);
  }
  if (auto* call = std::get_if<rpc::Call>(&message)) {
    return handle_call(call->id, call->method, call->params);
  }
  return std::nullopt;
}

std::optional<std::string> Server::handle_call(const json::Value& id, std::string_view method,
                                               const json::Value& params) {
  if (method == "initialize") {
    return rpc::result_line(id, initialize(params));
  }
  if (method == "ping") {
    return rpc::result_line(id, json::Object{});
  }
  if (method == "tools/list") {
    return rpc::result_line(id, tool_list_json(context_.mode));
  }
  if (method == "tools/call") {
    const json::Value* name = member(params, "name");
    if (name == nullptr || !name->is_string()) {
      return rpc::error_line(id, rpc::kInvalidParams, "Invalid params: \"name\" must be a string");
    }
    // The lookup depends on the mode, so "create_note" in ProposeOnly mode is answered as unknown,
    // just like a misspelt name.
    const Tool* tool = find_tool(context_.mode, name->as_string());
    if (tool == nullptr) {
      return rpc::error_line(id, rpc::kInvalidParams, fmt::format("Unknown tool: {}", name->as_string()));
    }
    // From here on a failure of the tool is part of a normal result, marked by isError, and not a
    // JSON-RPC error.
    return rpc::result_line(id, call_tool(*tool, context_, member(params, "arguments")));
  }
  return rpc::error_line(id, rpc::kMethodNotFound, fmt::format("Method not found: {}", method));
}

json::Value Server::initialize(const json::Value& params) {
  std::optional<std::string_view> requested;
  if (const json::Value* version = member(params, "protocolVersion"); version != nullptr && version->is_string()) {
    requested = version->as_string();
  }
  if (const json::Value* client = member(params, "clientInfo"); client != nullptr) {
    if (const json::Value* name = member(*client, "name"); name != nullptr && name->is_string()) {
      // A missing or non-string name leaves the earlier value in place; a repeated `initialize`
      // with a name replaces it.
      context_.client_name = name->as_string();
    }
  }
  json::Object tools{{"listChanged", false}};
  json::Object capabilities;
  capabilities.emplace_back("tools", json::Value(std::move(tools)));
  json::Object server_info{{"name", kServerName}, {"version", version_}};
  json::Object result{{"protocolVersion", negotiated_protocol_version(requested)}};
  result.emplace_back("capabilities", json::Value(std::move(capabilities)));
  result.emplace_back("serverInfo", json::Value(std::move(server_info)));
  return result;
}

}  // namespace corvane::mcp_server
