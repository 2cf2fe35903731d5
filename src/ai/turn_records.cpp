/*
 * Converts parsed JSON into turn records and a result back into JSON. Reading has two steps:
 * record_fields reduces an object or an array to value pointers in declared key order, then the
 * record readers convert these by position through take, which keeps the first error. The pointers
 * refer into the value being read, which must stay alive and unchanged meanwhile. The rule for
 * repeated keys is chosen by the public readers and handed down to nested records. The order of
 * each key array is thus shared by the array form and the index numbers in the readers.
 */
#include "ai/turn_records.h"

#include <array>
#include <span>

#include <fmt/format.h>

namespace corvane::ai {
namespace {

enum class RepeatedKeys { Refuse, LaterWins };

// The field values of one record, one per key in declared order; nullptr for a
// key that did not occur.
using Fields = std::vector<const json::Value*>;

std::expected<Fields, json::Error> record_fields(const json::Value& value, std::string_view record,
                                                 std::span<const std::string_view> keys, RepeatedKeys repeated) {
  Fields fields(keys.size(), nullptr);
  if (value.is_object()) {
    for (const auto& [key, member] : value.as_object()) {
      for (std::size_t i = 0; i < keys.size(); ++i) {
        // An unknown key matches no entry and is skipped, even when it is repeated under Refuse.
        if (keys[i] != key) {
          continue;
        }
        if (fields[i] != nullptr && repeated == RepeatedKeys::Refuse) {
          return std::unexpected(json::duplicate_field(keys[i]));
        }
        // Under LaterWins a second "role" simply replaces the pointer to the first, whose value is
        // then never converted, so a wrong type there raises no error.
        fields[i] = &member;
      }
    }
    return fields;
  }
  if (value.is_array()) {
    const auto& items = value.as_array();
    // Optional fields count too: a proposal given as an array of 8 items fails here, whichever
    // field was left out.
    if (items.size() < keys.size()) {
      return std::unexpected(
          json::invalid_length(items.size(), fmt::format("struct {} with {} elements", record, keys.size())));
    }
    // Surplus items are an error, unlike unknown keys in an object. Past this test both sizes are
    // equal, so the loop below stays in range.
    if (items.size() > keys.size()) {
      return std::unexpected(json::invalid_length(items.size(), "fewer elements in array"));
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
      fields[i] = &items[i];
    }
    return fields;
  }
  return std::unexpected(json::invalid_type(value, fmt::format("struct {}", record)));
}

// Only an absent key counts as missing; a null is passed on to the string conversion like any
// other value.
std::expected<std::string, json::Error> required_text(const json::Value* v, std::string_view key) {
  if (v == nullptr) {
    return std::unexpected(json::missing_field(key));
  }
  return json::to_string(*v);
}

// Absent and null mean the same. The array form needs this, as a position there cannot be left
// out.
std::expected<std::optional<std::string>, json::Error> optional_text(const json::Value* v) {
  if (v == nullptr || v->is_null()) {
    return std::nullopt;
  }
  return json::to_string(*v);
}

// A given 0 stays a value and is distinct from nullopt.
std::expected<std::optional<std::int64_t>, json::Error> optional_i64(const json::Value* v) {
  if (v == nullptr || v->is_null()) {
    return std::nullopt;
  }
  return json::to_i64(*v);
}

// Has no error case, since any JSON value is accepted. The copy is needed because to_map_form
// changes its argument in place and the source is const.
std::optional<json::Value> optional_value(const json::Value* v) {
  if (v == nullptr || v->is_null()) {
    return std::nullopt;
  }
  json::Value held = *v;
  json::to_map_form(held);
  return held;
}

// Reads a list field whose elements are records read by `read`.
template <class T, class Read>
std::expected<std::vector<T>, json::Error> record_list(const json::Value* v, std::string_view key, Read read) {
  // A list has to be present, though it may be empty; a null is not an array and fails in the next
  // test.
  if (v == nullptr) {
    return std::unexpected(json::missing_field(key));
  }
  if (!v->is_array()) {
    return std::unexpected(json::invalid_type(*v, "a sequence"));
  }
  std::vector<T> out;
  out.reserve(v->as_array().size());
  for (const auto& item : v->as_array()) {
    auto record = read(item);
    if (!record) {
      // The first bad element fails the whole list; the records read before it are dropped.
      return std::unexpected(record.error());
    }
    out.push_back(std::move(*record));
  }
  return out;
}

// Assigns the value of `r` to `out`, or records its error; false once failed.
template <class T>
bool take(std::expected<T, json::Error>&& r, T& out, std::optional<json::Error>& error) {
  // Keeps the first error. The argument `r` is computed before this call, so later fields are
  // still converted after a failure, but their errors are ignored: a message lacking both keys
  // reports "role".
  if (error) {
    return false;
  }
  if (!r) {
    error = std::move(r.error());
    return false;
  }
  out = std::move(*r);
  return true;
}

constexpr std::array<std::string_view, 2> kMessageKeys = {"role", "content"};
constexpr std::array<std::string_view, 3> kRequestKeys = {"provider", "messages", "mode"};
// The position of a key is its index in read_proposal, with "props" at 6 and "reason" at 8.
// Inserting a key shifts the later indexes and changes the accepted array form; to_json spells the
// same names out again.
constexpr std::array<std::string_view, 9> kProposalKeys = {
    "kind", "objectId", "objectType", "expectedUpdatedAt", "title", "content", "props", "parentId", "reason"};
constexpr std::array<std::string_view, 2> kResultKeys = {"answer", "proposals"};

std::expected<AiChatMessage, json::Error> read_message(const json::Value& value, RepeatedKeys repeated) {
  auto f = record_fields(value, "AiChatMessage", kMessageKeys, repeated);
  if (!f) {
    return std::unexpected(f.error());
  }
  AiChatMessage message;
  std::optional<json::Error> error;
  take(required_text((*f)[0], kMessageKeys[0]), message.role, error);
  take(required_text((*f)[1], kMessageKeys[1]), message.content, error);
  if (error) {
    return std::unexpected(*error);
  }
  return message;
}

std::expected<AiProposal, json::Error> read_proposal(const json::Value& value, RepeatedKeys repeated) {
  auto f = record_fields(value, "AiProposal", kProposalKeys, repeated);
  if (!f) {
    return std::unexpected(f.error());
  }
  const Fields& v = *f;
  AiProposal p;
  std::optional<json::Error> error;
  take(required_text(v[0], kProposalKeys[0]), p.kind, error);
  take(optional_text(v[1]), p.object_id, error);
  take(optional_text(v[2]), p.object_type, error);
  take(optional_i64(v[3]), p.expected_updated_at, error);
  take(optional_text(v[4]), p.title, error);
  take(optional_text(v[5]), p.content, error);
  // Bypasses take because it cannot fail. After an earlier error it is still filled in, but the
  // record is then not returned.
  p.props = optional_value(v[6]);
  take(optional_text(v[7]), p.parent_id, error);
  take(required_text(v[8], kProposalKeys[8]), p.reason, error);
  if (error) {
    return std::unexpected(*error);
  }
  return p;
}

std::expected<AiTurnResult, json::Error> read_result(const json::Value& value, RepeatedKeys repeated) {
  auto f = record_fields(value, "AiTurnResult", kResultKeys, repeated);
  if (!f) {
    return std::unexpected(f.error());
  }
  AiTurnResult result;
  std::optional<json::Error> error;
  take(required_text((*f)[0], kResultKeys[0]), result.answer, error);
  // The lambda carries the rule for repeated keys into each proposal, so from_text also refuses a
  // second "title" inside one.
  take(record_list<AiProposal>((*f)[1], kResultKeys[1],
                               [repeated](const json::Value& item) { return read_proposal(item, repeated); }),
       result.proposals, error);
  if (error) {
    return std::unexpected(*error);
  }
  return result;
}

json::Value optional_json(const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(nullptr); }

}  // namespace

std::expected<AiTurnRequest, json::Error> AiTurnRequest::from_json(const json::Value& value) {
  // Being constexpr, it can be used in the lambda below without a capture.
  constexpr auto repeated = RepeatedKeys::LaterWins;
  auto f = record_fields(value, "AiTurnRequest", kRequestKeys, repeated);
  if (!f) {
    return std::unexpected(f.error());
  }
  AiTurnRequest request;
  std::optional<json::Error> error;
  take(required_text((*f)[0], kRequestKeys[0]), request.provider, error);
  take(record_list<AiChatMessage>((*f)[1], kRequestKeys[1],
                                  [](const json::Value& item) { return read_message(item, repeated); }),
       request.messages, error);
  // May be absent or null; run_ai_turn then takes the agent way, as for any mode other than "api".
  take(optional_text((*f)[2]), request.mode, error);
  if (error) {
    return std::unexpected(*error);
  }
  return request;
}

std::expected<AiTurnResult, json::Error> AiTurnResult::from_json(const json::Value& value) {
  return read_result(value, RepeatedKeys::LaterWins);
}

// The refusal happens in record_fields, so the parsed object has to keep both members of a
// repeated key. These readers do not check for repeats inside props, which is taken over as a
// plain value.
std::expected<AiTurnResult, json::Error> AiTurnResult::from_text(std::string_view text) {
  auto value = json::parse(text);
  if (!value) {
    return std::unexpected(value.error());
  }
  return read_result(*value, RepeatedKeys::Refuse);
}

json::Value AiTurnResult::to_json() const {
  json::Array list;
  list.reserve(proposals.size());
  for (const auto& p : proposals) {
    // Absent fields are written as null, not left out: a proposal with only kind and reason still
    // has nine keys, seven of them null. The readers turn those nulls back into nullopt.
    json::Object o;
    o.reserve(kProposalKeys.size());
    o.emplace_back("kind", json::Value(p.kind));
    o.emplace_back("objectId", optional_json(p.object_id));
    o.emplace_back("objectType", optional_json(p.object_type));
    o.emplace_back("expectedUpdatedAt",
                   p.expected_updated_at ? json::Value(*p.expected_updated_at) : json::Value(nullptr));
    o.emplace_back("title", optional_json(p.title));
    o.emplace_back("content", optional_json(p.content));
    o.emplace_back("props", p.props ? json::Value(*p.props) : json::Value(nullptr));
    o.emplace_back("parentId", optional_json(p.parent_id));
    o.emplace_back("reason", json::Value(p.reason));
    list.emplace_back(std::move(o));
  }
  json::Object out;
  out.emplace_back("answer", json::Value(answer));
  out.emplace_back("proposals", json::Value(std::move(list)));
  return out;
}

std::string write_turn_result(const AiTurnResult& result) { return json::write(result.to_json()); }

}  // namespace corvane::ai
