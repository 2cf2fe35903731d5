/*
 * Typed reading of a tool call's JSON arguments, with failures returned as display text. `present`
 * does the lookup and folds null into absent; the optional readers build on it, checking the kind
 * and copying the value out. `required_string` and `required_int` wrap their optional twins and
 * turn an empty result into the missing-argument text, while `required_array` does its own lookup.
 * The readers change nothing, so they may be called in any order.
 */
#include "mcp_server/arguments.h"

#include <limits>

#include <fmt/format.h>

namespace corvane::mcp_server {
namespace {

std::string must_be(std::string_view name, std::string_view what) {
  return fmt::format("Argument `{}` must be {}.", name, what);
}

// The lowest int64 as `min` stands for no limits, and `max` is then left out of the text. Bounds 1
// and 50 give "an integer from 1 to 50"; 0 and the int64 maximum give "an integer of at least 0".
std::string integer_range(std::int64_t min, std::int64_t max) {
  if (min == std::numeric_limits<std::int64_t>::min()) {
    return "an integer";
  }
  if (max == std::numeric_limits<std::int64_t>::max()) {
    return fmt::format("an integer of at least {}", min);
  }
  return fmt::format("an integer from {} to {}", min, max);
}

}  // namespace

std::string missing_argument(std::string_view name) { return fmt::format("Missing argument `{}`.", name); }

// The pointer leads into the caller's object, so it holds only while that object lives unchanged.
const json::Value* Arguments::present(std::string_view name) const {
  const json::Value* value = args_.find(name);
  return value == nullptr || value->is_null() ? nullptr : value;
}

std::expected<std::string, std::string> Arguments::required_string(std::string_view name) const {
  auto value = optional_string(name);
  if (!value) {
    return std::unexpected(value.error());
  }
  // The outer layer fails on a wrong kind; the inner one is empty when the argument was absent or
  // null.
  if (!*value) {
    return std::unexpected(missing_argument(name));
  }
  return std::move(**value);
}

std::expected<std::optional<std::string>, std::string> Arguments::optional_string(std::string_view name) const {
  const json::Value* value = present(name);
  if (value == nullptr) {
    return std::nullopt;
  }
  if (!value->is_string()) {
    return std::unexpected(must_be(name, "a string"));
  }
  return value->as_string();
}

std::expected<std::int64_t, std::string> Arguments::required_int(std::string_view name) const {
  auto value = optional_int(name);
  if (!value) {
    return std::unexpected(value.error());
  }
  if (!*value) {
    return std::unexpected(missing_argument(name));
  }
  return **value;
}

std::expected<std::optional<std::int64_t>, std::string> Arguments::optional_int(std::string_view name,
                                                                                std::int64_t min,
                                                                                std::int64_t max) const {
  const json::Value* value = present(name);
  if (value == nullptr) {
    return std::nullopt;
  }
  // Both bounds are inclusive. The kind is tested first, so `as_int` is asked only of an integer.
  if (!value->is_int() || value->as_int() < min || value->as_int() > max) {
    return std::unexpected(must_be(name, integer_range(min, max)));
  }
  return value->as_int();
}

std::expected<std::optional<std::int64_t>, std::string> Arguments::optional_int(std::string_view name) const {
  return optional_int(name, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
}

std::expected<std::optional<json::Object>, std::string> Arguments::optional_object(std::string_view name) const {
  const json::Value* value = present(name);
  if (value == nullptr) {
    return std::nullopt;
  }
  if (!value->is_object()) {
    return std::unexpected(must_be(name, "an object"));
  }
  return value->as_object();
}

std::expected<json::Array, std::string> Arguments::required_array(std::string_view name, std::size_t min,
                                                                  std::size_t max) const {
  const json::Value* value = present(name);
  if (value == nullptr) {
    return std::unexpected(missing_argument(name));
  }
  // An empty array with `min` 1 fails here with the range text, not as a missing argument.
  if (!value->is_array() || value->as_array().size() < min || value->as_array().size() > max) {
    return std::unexpected(must_be(name, fmt::format("an array of {} to {} elements", min, max)));
  }
  return value->as_array();
}

}  // namespace corvane::mcp_server
