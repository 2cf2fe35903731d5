// The four records of one AI turn: the caller's request with its messages, and
// the model's answer with its proposed changes.
//
// Readers take a record as an object (keys matched exactly; unknown keys
// skipped with their values) or as an array of its fields in declared order,
// exactly as many as it has fields, optional ones given as null. Any other
// value fails with "invalid type: …, expected struct {Record}"; a short array
// with "invalid length n, expected struct {Record} with k elements"; a missing
// required key with "missing field `{key}`"; a wrong type with the JSON
// module's "invalid type" text. `expectedUpdatedAt` takes an integer in the
// signed 64-bit range only. An error anywhere fails the whole record.
//
// Repeated keys: a reader of JSON text refuses them ("duplicate field
// `{key}`"); a reader of an already parsed value takes the later one.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace corvane::ai {

struct AiChatMessage {
  std::string role;
  std::string content;

  bool operator==(const AiChatMessage&) const = default;
};

struct AiTurnRequest {
  std::string provider;
  std::vector<AiChatMessage> messages;
  std::optional<std::string> mode;

  bool operator==(const AiTurnRequest&) const = default;
  // Reads the command argument `request` (a parsed value).
  static std::expected<AiTurnRequest, json::Error> from_json(const json::Value& value);
};

struct AiProposal {
  std::string kind;
  std::optional<std::string> object_id;
  std::optional<std::string> object_type;
  std::optional<std::int64_t> expected_updated_at;
  std::optional<std::string> title;
  std::optional<std::string> content;
  std::optional<json::Value> props;  // any JSON value, objects in key order
  std::optional<std::string> parent_id;
  std::string reason;

  bool operator==(const AiProposal&) const = default;
};

struct AiTurnResult {
  std::string answer;
  std::vector<AiProposal> proposals;

  bool operator==(const AiTurnResult&) const = default;
  // Compact, every proposal key present in declared order, none as null.
  json::Value to_json() const;
  // Reads a parsed value (repeated keys: the later wins).
  static std::expected<AiTurnResult, json::Error> from_json(const json::Value& value);
  // Reads JSON text that is one value, blanks around it allowed (repeated
  // keys refused, at most 127 levels of nesting).
  static std::expected<AiTurnResult, json::Error> from_text(std::string_view text);
};

// The result as compact JSON text.
std::string write_turn_result(const AiTurnResult& result);

}  // namespace corvane::ai
