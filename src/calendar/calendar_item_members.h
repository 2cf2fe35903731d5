// Reading members of a provider's JSON items, where any member may be missing
// or of another type than expected. Private to the calendar folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace corvane::calendar::internal {

// The member `name` of an object; null for a non-object or a missing member.
inline const json::Value* member(const json::Value* value, std::string_view name) {
  return value != nullptr && value->is_object() ? value->as_object().find(name) : nullptr;
}

// The member `name` when it is a string, else null.
inline const std::string* string_member(const json::Value* value, std::string_view name) {
  const json::Value* found = member(value, name);
  return found != nullptr && found->is_string() ? &found->as_string() : nullptr;
}

// The member `name` when it is a boolean, else none.
inline std::optional<bool> bool_member(const json::Value* value, std::string_view name) {
  const json::Value* found = member(value, name);
  return found != nullptr && found->is_bool() ? std::optional<bool>(found->as_bool()) : std::nullopt;
}

}  // namespace corvane::calendar::internal
