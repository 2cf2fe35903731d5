/*
 * Finds the server program and the database and turns their locations into text for a settings
 * screen and an MCP client. mcp_info ties the steps together: it resolves the two folders,
 * stopping at the first that fails, strips the paths, then builds the configuration from the
 * stripped strings, so the command shown and the one inside the configuration agree.
 */
#include "mcp/server_info.h"

#include <sys/stat.h>

#include "db/backup.h"
#include "files/path_gate.h"

namespace corvane::mcp {

namespace {

constexpr std::string_view kVerbatimPrefix = R"(\\?\)";
constexpr std::string_view kDatabaseEnvVar = "CORVANE_DB_PATH";
constexpr std::string_view kClientServerName = "corvane";

// Whether the file-system metadata of `path` can be read (links followed).
bool metadata_readable(const std::filesystem::path& path) {
  struct stat meta {};
  // Every failure reads as false, so a missing file, a dangling link and a folder that may not be
  // searched look alike. A directory at `path` reads as true.
  return ::stat(path.c_str(), &meta) == 0;
}

}  // namespace

std::expected<std::filesystem::path, std::string> resolve_mcp_server_path(const app::AppHandle& app) {
  auto dir = app::resolve_resource_dir(app);
  if (!dir) {
    return std::unexpected(dir.error());
  }
  return *dir / kMcpServerExecutable;
}

bool server_is_bundled(const std::filesystem::path& server) { return metadata_readable(server); }

std::string strip_verbatim_prefix(const std::filesystem::path& path) {
  std::string text = files::path_text(path);
  if (text.starts_with(kVerbatimPrefix)) {
    const std::string_view rest = std::string_view(text).substr(kVerbatimPrefix.size());
    // `C:\x` has a colon at index 1 and is returned; `UNC\host\share` has an N there and falls
    // through, because without the prefix it would no longer name the share. The size test keeps
    // rest[1] in range when fewer than two characters follow the prefix.
    if (rest.size() >= 2 && rest[1] == ':') {
      return std::string(rest);
    }
  }
  return text;
}

json::Value McpInfo::to_json() const {
  return json::Value(json::Object{
      {"bundled", json::Value(bundled)},
      {"command", json::Value(command)},
      {"serverScript", json::Value(server_script)},
      {"databasePath", json::Value(database_path)},
      {"clientConfig", json::Value(client_config)},
  });
}

std::string client_config_text(std::string_view command, std::string_view database_path) {
  json::Object env{{std::string(kDatabaseEnvVar), json::Value(database_path)}};
  json::Object server{
      {"args", json::Value(json::Array{})},
      {"command", json::Value(command)},
      {"env", json::Value(std::move(env))},
  };
  json::Object servers{{std::string(kClientServerName), json::Value(std::move(server))}};
  const json::Value config(json::Object{{"mcpServers", json::Value(std::move(servers))}});
  return json::write(config, json::WriteOptions{.pretty = true, .sort_keys = true});
}

std::expected<McpInfo, std::string> mcp_info(const app::AppHandle& app) {
  auto server = resolve_mcp_server_path(app);
  if (!server) {
    return std::unexpected(server.error());
  }
  auto data_dir = app::resolve_app_data_dir(app);
  if (!data_dir) {
    return std::unexpected(data_dir.error());
  }
  // The runtime a client starts and the script it hands that runtime are one
  // program here; each is looked up as a client naming them would find it.
  const std::filesystem::path& runtime = *server;
  const std::filesystem::path& script = *server;
  McpInfo info;
  info.bundled = metadata_readable(runtime) && metadata_readable(script);
  info.command = strip_verbatim_prefix(runtime);
  info.server_script = strip_verbatim_prefix(script);
  // The path is joined, not looked up: the database need not exist yet.
  info.database_path = strip_verbatim_prefix(*data_dir / db::kDatabaseFileName);
  info.client_config = client_config_text(info.command, info.database_path);
  return info;
}

}  // namespace corvane::mcp
