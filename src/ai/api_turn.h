// The direct API way of an AI turn: one HTTPS request to the model vendor's
// API (Anthropic Messages for "claude", OpenAI Chat Completions otherwise),
// with the harness and a read-only digest of the newest workspace records as
// its system text, and the answer read back as an AiTurnResult. The turn
// changes no record and writes no file.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "ai/turn_records.h"
#include "app/app_handle.h"
#include "app/invoke.h"
#include "config/outside_addresses.h"

namespace corvane::ai {

inline constexpr std::size_t kContextRecords = 120;
inline constexpr std::size_t kContextContentChars = 900;
inline constexpr std::size_t kContextStopBytes = 60000;
inline constexpr std::chrono::seconds kApiTurnTimeout{120};
inline constexpr std::string_view kOpenAiModel = "gpt-5.1";
inline constexpr std::string_view kOpenAiFormatName = "corvane_turn";
inline constexpr std::string_view kAnthropicModel = "claude-sonnet-4-20250514";
inline constexpr int kAnthropicMaxTokens = 8192;
inline constexpr std::string_view kAnthropicVersion = "2023-06-01";
inline constexpr std::string_view kContextHeader = "Recent workspace records (read-only context):";

// The managed table of outside addresses, or, without one, the table read
// from the environment once.
const config::OutsideAddresses& outside_addresses(const app::AppHandle& app);

// The digest of the newest live records that the reading rule for AI lets a
// model read (at most kContextRecords of them, props as the rule shows them),
// read on a connection of its own to the workspace file. Error: the path
// lookup's or the database's text.
std::expected<std::string, std::string> build_workspace_context(const app::AppHandle& app);

// Takes the AiTurnResult out of a model's text: the whole text (code fences
// removed), else the span from the first "{" to the last "}".
std::expected<AiTurnResult, std::string> parse_model_json(std::string_view text);

struct ApiTurnOptions {
  std::chrono::milliseconds timeout = kApiTurnTimeout;
};

// Runs one direct API turn for an accepted provider. Uses the managed
// app::SecretStore (required) and config::OutsideAddresses (the environment's,
// read once, when none is managed). `done` runs once, on a thread of the
// asynchronous pool or of the secret store; the HTTP request blocks a pool
// thread while it is in flight.
void run_api_turn(app::AppHandle& app, AiTurnRequest request,
                  std::function<void(app::CommandResult<AiTurnResult>)> done, ApiTurnOptions options = {});

}  // namespace corvane::ai
