// The JSON-RPC 2.0 framing of the MCP server: one compact JSON message per
// line in each direction. Reading a line sorts it into a request, a
// notification, something to ignore, or a fault to answer; writing builds the
// answer lines.
//
// Pure functions of their input; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/json.h"

namespace corvane::mcp_server::rpc {

// The error codes the server answers with.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;

// A call that expects an answer. `id` is a JSON string or number.
struct Call {
  json::Value id;
  std::string method;
  json::Value params;  // null when the message had none
};

// A message without an id: never answered.
struct Notification {
  std::string method;
};

// A message that is answered with an error: not JSON, a batch, or an object
// that is not a valid request. `id` is the message's id when it had a usable
// one, else null.
struct Fault {
  int code = kInvalidRequest;
  std::string message;
  json::Value id;
};

// A response from the client (the server sends no requests, so it is dropped).
struct Ignored {};

using Message = std::variant<Call, Notification, Fault, Ignored>;

// Sorts one line (without its line feed).
Message read_message(std::string_view line);

// {"jsonrpc":"2.0","id":…,"result":…}, compact.
std::string result_line(const json::Value& id, json::Value result);
// {"jsonrpc":"2.0","id":…,"error":{"code":…,"message":…}}, compact.
std::string error_line(const json::Value& id, int code, std::string_view message);

}  // namespace corvane::mcp_server::rpc
