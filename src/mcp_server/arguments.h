// Reading a tool's arguments. A tool that gets an argument of the wrong kind
// answers a tool error whose text names the argument, so the agent can correct
// its call; arguments the tool does not know are ignored, and null counts as
// absent for an optional argument.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace corvane::mcp_server {

// Every error text names the argument between backquotes and ends in a full
// stop.
class Arguments {
 public:
  // REQUIRES: `args` outlives this reader.
  explicit Arguments(const json::Object& args) : args_(args) {}

  std::expected<std::string, std::string> required_string(std::string_view name) const;
  std::expected<std::optional<std::string>, std::string> optional_string(std::string_view name) const;
  std::expected<std::int64_t, std::string> required_int(std::string_view name) const;
  // An integer from `min` to `max`, or none.
  std::expected<std::optional<std::int64_t>, std::string> optional_int(std::string_view name, std::int64_t min,
                                                                       std::int64_t max) const;
  std::expected<std::optional<std::int64_t>, std::string> optional_int(std::string_view name) const;
  std::expected<std::optional<json::Object>, std::string> optional_object(std::string_view name) const;
  // An array of `min` to `max` elements.
  std::expected<json::Array, std::string> required_array(std::string_view name, std::size_t min,
                                                         std::size_t max) const;

 private:
  // The value of `name`, none when absent or null.
  const json::Value* present(std::string_view name) const;

  const json::Object& args_;
};

// "Missing argument `{name}`."
std::string missing_argument(std::string_view name);

}  // namespace corvane::mcp_server
