// Where the MCP server program lies and how an MCP client is told to start
// it.
//
// The server is the executable `corvane-mcp` in the resource folder, beside
// `corvane`; it takes no arguments and finds the workspace through the
// environment variable CORVANE_DB_PATH. Nothing here locks a state or opens
// the database; any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "common/json.h"

namespace corvane::mcp {

inline constexpr std::string_view kMcpServerExecutable = "corvane-mcp";

// The server's path: the resource folder joined with kMcpServerExecutable.
// Error: resolve_resource_dir's text. Whether the file exists is not checked.
std::expected<std::filesystem::path, std::string> resolve_mcp_server_path(const app::AppHandle& app);

// Whether a file-system entry is at `server` (links followed; only its
// metadata is read).
bool server_is_bundled(const std::filesystem::path& server);

// The text of `path` (each invalid UTF-8 sequence replaced by U+FFFD). A
// Windows verbatim drive path ("\\?\C:\...") loses its "\\?\" prefix; any
// other text, a verbatim UNC path included, is answered whole.
std::string strip_verbatim_prefix(const std::filesystem::path& path);

// What the settings screen shows about registering the server.
struct McpInfo {
  bool bundled = false;       // the server executable exists
  std::string command;        // the server's path
  std::string server_script;  // the same path: the server is its own program
  std::string database_path;  // corvane.db in the application-data folder
  std::string client_config;  // client_config_text of the above

  // {"bundled", "command", "serverScript", "databasePath", "clientConfig"}.
  json::Value to_json() const;
};

// The configuration a generic MCP client takes, as indented JSON (two spaces
// a level, keys in byte order, no final line feed):
//   {"mcpServers": {"corvane": {"args": [], "command": command,
//                               "env": {"CORVANE_DB_PATH": database_path}}}}
std::string client_config_text(std::string_view command, std::string_view database_path);

// Resolves the resource and application-data folders (errors: their texts, in
// that order) and describes the server. A missing server executable is no
// error: `bundled` is false and the paths are still given. Only the existence
// of the executable is looked up (links followed); it is never opened.
std::expected<McpInfo, std::string> mcp_info(const app::AppHandle& app);

}  // namespace corvane::mcp
