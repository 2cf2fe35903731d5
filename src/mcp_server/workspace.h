// How the MCP server finds and opens the workspace: the two environment
// variables and the one connection it keeps for its whole run.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/sqlite.h"

namespace corvane::mcp_server {

inline constexpr std::string_view kDbPathVariable = "CORVANE_DB_PATH";
inline constexpr std::string_view kApprovalModeVariable = "CORVANE_MCP_APPROVAL_MODE";
inline constexpr std::string_view kProposeOnlyMode = "propose-only";

// Normal: the server queues writes for the application. ProposeOnly: the
// connection refuses writes and the server only describes proposed changes.
enum class Mode { Normal, ProposeOnly };

struct ServerSettings {
  std::string db_path;
  Mode mode = Mode::Normal;
};

// Reads the settings from `lookup` (a getenv). An unset or empty path, or an
// approval mode other than unset, empty or "propose-only", is refused with a
// one-line reason.
std::expected<ServerSettings, std::string> read_server_settings(
    const std::function<std::optional<std::string>(std::string_view)>& lookup);

// Opens the workspace file read-write without creating it (a missing file is
// an error and stays missing), with a 5-second busy time-out, registers the
// reading rule for AI and, in propose-only mode, turns on "PRAGMA query_only".
// Runs no migration: a file whose schema version is not the build's is
// refused. Errors are one-line reasons.
std::expected<std::unique_ptr<sqlite::Connection>, std::string> open_workspace(const ServerSettings& settings);

}  // namespace corvane::mcp_server
