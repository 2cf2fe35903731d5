#include "ai/api_turn.h"
#include "common/text.h"

namespace corvane::ai {
namespace {

constexpr std::string_view kFence = "```";
constexpr std::string_view kJsonFence = "```json";

// The text between an opening fence at its start and a closing fence at its
// end; the text itself when either is missing.
std::string_view without_fences(std::string_view text) {
  std::string_view rest;
  if (text.starts_with(kJsonFence)) {
    rest = text.substr(kJsonFence.size());
  } else if (text.starts_with(kFence)) {
    rest = text.substr(kFence.size());
  } else {
    return text;
  }
  if (!rest.ends_with(kFence)) {
    return text;
  }
  return rest.substr(0, rest.size() - kFence.size());
}

}  // namespace

std::expected<AiTurnResult, std::string> parse_model_json(std::string_view text) {
  text = common::trim(without_fences(common::trim(text)));
  if (auto whole = AiTurnResult::from_text(text)) {
    return std::move(*whole);
  }
  const auto open = text.find('{');
  if (open == std::string_view::npos) {
    return std::unexpected(std::string("Model returned no JSON object."));
  }
  const auto close = text.rfind('}');
  // A last "}" before the first "{" leaves no candidate, except right before
  // it, where the candidate is empty.
  if (close == std::string_view::npos || close + 1 < open) {
    return std::unexpected(std::string("Model returned incomplete JSON."));
  }
  const auto candidate = close < open ? std::string_view{} : text.substr(open, close - open + 1);
  auto result = AiTurnResult::from_text(candidate);
  if (!result) {
    return std::unexpected("Invalid structured response: " + result.error().to_string());
  }
  return std::move(*result);
}

}  // namespace corvane::ai
