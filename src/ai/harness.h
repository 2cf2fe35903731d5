// The fixed instructions every AI turn hands the model, the JSON Schema its
// answer must match, and the conversation in the form the model APIs take.
// Pure functions of their arguments and constant data; any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "ai/turn_records.h"
#include "common/json.h"

namespace corvane::ai {

// How many of the latest messages the prompt carries.
inline constexpr std::size_t kPromptMessageWindow = 16;

// The harness text, the provider's addendum ("claude" exactly selects
// Claude's, anything else Codex's) and the last kPromptMessageWindow messages
// as "role: content" lines separated by an empty line. Nothing is escaped,
// trimmed or refused.
std::string build_harness_prompt(std::string_view provider, std::span<const AiChatMessage> messages);

// The answer schema as a fresh JSON value on every call.
json::Value ai_response_schema();

// Every message, in order, as an object with `role` and `content`.
json::Array chat_messages_json(std::span<const AiChatMessage> messages);

}  // namespace corvane::ai
