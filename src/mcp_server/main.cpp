// corvane-mcp: the MCP server that AI agents start over their standard
// streams. It reads CORVANE_DB_PATH (and CORVANE_MCP_APPROVAL_MODE), opens the
// workspace and answers one JSON-RPC message per line until its input ends.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "config/config.h"
#include "mcp_server/json_rpc.h"
#include "mcp_server/line_io.h"
#include "mcp_server/server.h"
#include "mcp_server/workspace.h"

namespace {

using namespace corvane;

constexpr int kStartFailed = 1;

std::optional<std::string> environment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

int refuse(std::string_view reason) {
  fmt::print(stderr, "corvane-mcp: {}\n", reason);
  return kStartFailed;
}

}  // namespace

int main() {
  // A client that closes its end makes writes fail instead of killing us.
  ::signal(SIGPIPE, SIG_IGN);
  auto settings = mcp_server::read_server_settings(environment);
  if (!settings) {
    return refuse(settings.error());
  }
  auto conn = mcp_server::open_workspace(*settings);
  if (!conn) {
    return refuse(conn.error());
  }
  auto context = config::generate_context(config::EmbeddedTable{});
  std::string version = context ? context->config.version : std::string();
  mcp_server::Server server(mcp_server::ToolContext{**conn, settings->mode, {}, {}}, std::move(version));
  mcp_server::LineReader reader(STDIN_FILENO);
  while (auto line = reader.next()) {
    std::optional<std::string> answer =
        line->too_long ? mcp_server::rpc::error_line(nullptr, mcp_server::rpc::kParseError,
                                                     "Parse error: the message is too long")
                       : server.handle_line(line->text);
    if (answer && !mcp_server::write_line(STDOUT_FILENO, *answer)) {
      break;
    }
  }
  return 0;
}
