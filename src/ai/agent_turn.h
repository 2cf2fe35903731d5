// The agent way of an AI turn: the vendor's command-line agent (Claude Code
// or Codex) runs once with the conversation as its prompt and `corvane-mcp`,
// in propose-only mode, as its one MCP server; its answer is read back as an
// AiTurnResult. The turn writes nothing to the workspace.
//
// Files: `ai-response-schema.json` (every turn) and `ai-mcp-config.json`
// (Claude turns) in the application-data folder, each replaced whole through
// a temporary file so that a concurrent turn never reads half of one (and
// left alone when it holds the turn's bytes already). The
// agent runs in a private folder of its own (mode 0700, under
// $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp), which is also where Codex
// writes its last message; the folder goes when the turn ends.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ai/turn_records.h"
#include "app/app_handle.h"
#include "app/invoke.h"
#include "common/duration_text.h"

namespace corvane::ai {

// How long an agent may run before its group is ended (SIGTERM, then SIGKILL).
inline constexpr std::chrono::milliseconds kAgentTurnTimeout = std::chrono::minutes(15);
// What is kept of an agent's standard output and error; the rest is drained.
inline constexpr std::size_t kAgentOutputCap = std::size_t{64} << 20;
inline constexpr std::size_t kAgentErrorCap = std::size_t{64} << 10;

inline constexpr std::string_view kSchemaFileName = "ai-response-schema.json";
inline constexpr std::string_view kMcpConfigFileName = "ai-mcp-config.json";
inline constexpr std::string_view kLastMessageFileName = "ai-last-response.json";
inline constexpr std::string_view kServerMissingText = "Bundled Corvane MCP server is missing.";
// The MCP tools a Claude turn may use, as one argument.
inline constexpr std::string_view kClaudeToolList =
    "mcp__corvane__search_notes,mcp__corvane__list_notes,mcp__corvane__get_note,mcp__corvane__list_types,"
    "mcp__corvane__list_changes,mcp__corvane__propose_object_update";

struct AgentTurnOptions {
  std::chrono::milliseconds timeout = kAgentTurnTimeout;
};

// `path`'s text (invalid UTF-8 replaced by U+FFFD) as a TOML basic string:
// `\` and `"` escaped, backspace, tab, line feed, form feed and carriage
// return by their short escapes, every other control character and U+007F
// as \uXXXX.
std::string toml_quote_path(const std::filesystem::path& path);

// The three `-c` overrides of a Codex turn: the server's command, its empty
// argument list, and its environment (the database and propose-only).
std::array<std::string, 3> codex_overrides(const std::filesystem::path& server, const std::filesystem::path& database);

// The MCP configuration of a Claude turn, as indented JSON with sorted keys:
// the server `corvane` started as `server` with no arguments over stdio, with
// CORVANE_DB_PATH and CORVANE_MCP_APPROVAL_MODE=propose-only.
std::string mcp_config_text(const std::filesystem::path& server, const std::filesystem::path& database);

// The arguments after the program of each agent's turn run.
std::vector<std::string> codex_turn_args(const std::filesystem::path& schema_file,
                                         const std::filesystem::path& last_message_file,
                                         const std::array<std::string, 3>& overrides, std::string prompt);
std::vector<std::string> claude_turn_args(std::string prompt, std::string schema_text,
                                          const std::filesystem::path& config_file);

// The time limits in this subsystem's texts read as common::duration_text words them.
using common::duration_text;

// Runs the agent way of one turn and blocks until the agent has ended.
// REQUIRES: request.provider is "claude" or "codex". Errors, in the order of
// their checks: "{provider} CLI native executable was not found. Restart
// Corvane after installing the CLI."; the folder lookups' texts; "Bundled
// Corvane MCP server is missing."; "Path is not valid UTF-8: {text}";
// register_mcp_server's text; the system's text for the data folder and the
// schema file; then the branch's: "Could not start {Agent}: {e}", "{Agent}
// turn timed out after {duration}.", "{Agent} turn failed: {stderr}", and
// "Codex returned no response: {e}", "Invalid structured response from
// Codex: {e}", or "Invalid response from Claude: {e}", "Claude returned no
// structured output.", "Invalid structured response from Claude: {e}".
// Any thread; concurrent turns are independent.
app::CommandResult<AiTurnResult> run_agent_turn(const app::AppHandle& app, const AiTurnRequest& request,
                                                const AgentTurnOptions& options = {});

}  // namespace corvane::ai
