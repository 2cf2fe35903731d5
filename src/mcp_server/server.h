// The MCP server's session: it answers one JSON-RPC line at a time, in the
// order the lines arrive.
//
// Methods: `initialize`, `ping`, `tools/list` and `tools/call`; every
// notification (such as `notifications/initialized`) is taken without an
// answer. Not thread-safe: one session per connection, driven by one thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "mcp_server/tools.h"

namespace corvane::mcp_server {

inline constexpr std::string_view kServerName = "corvane";
// The protocol version answered to a client that asks for one we do not know.
inline constexpr std::string_view kLatestProtocolVersion = "2025-11-25";

// The protocol version `initialize` answers to a client asking for `requested`
// (none when it named none): the same when it is one we speak, else the latest.
std::string_view negotiated_protocol_version(const std::optional<std::string_view>& requested);

class Server {
 public:
  // REQUIRES: `context.conn` outlives the server.
  Server(ToolContext context, std::string version);

  // The answer line (without its line feed) to one input line, or none for a
  // notification, an ignored message or a blank line.
  std::optional<std::string> handle_line(std::string_view line);

 private:
  std::optional<std::string> handle_call(const json::Value& id, std::string_view method, const json::Value& params);
  json::Value initialize(const json::Value& params);

  ToolContext context_;
  std::string version_;
};

}  // namespace corvane::mcp_server
