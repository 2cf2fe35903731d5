/*
 * Implements the value and object operations of the JSON model, the texts of decoding errors, and
 * the conversions from a value to plain C++ types. An object is a list of members in insertion
 * order, searched from the front, so it can hold a key twice until its duplicates are collapsed.
 * The conversions return either the converted value or an Error whose text describes the value
 * found and what was expected.
 */
#include "common/json.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/json_internal.h"

namespace corvane::json {

// ---------------------------------------------------------------- values

Value::Value(unsigned long v) : Value(static_cast<unsigned long long>(v)) {}

// A number that fits the signed type is stored as signed, so 5 has the same kind whichever
// constructor made it. Only values from 9223372036854775808 up are stored as unsigned.
Value::Value(unsigned long long v) {
  if (v <= static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())) {
    data_ = static_cast<std::int64_t>(v);
  } else {
    data_ = static_cast<std::uint64_t>(v);
  }
}

// A value that is not an object gives null, just like a missing key, so callers can look up a key
// without checking the kind first.
const Value* Value::find(std::string_view key) const {
  return is_object() ? as_object().find(key) : nullptr;
}

Object::Object(std::initializer_list<Member> members) : members_(members) {}

// Walks the members in order, so the first of several with the same key is found. The pointer
// refers into the member list and may dangle once members are added or removed.
const Value* Object::find(std::string_view key) const {
  for (const auto& m : members_) {
    if (m.first == key) {
      return &m.second;
    }
  }
  return nullptr;
}

Value* Object::find(std::string_view key) {
  for (auto& m : members_) {
    if (m.first == key) {
      return &m.second;
    }
  }
  return nullptr;
}

// Replaces the value in place, so the key keeps its position. Where the key occurs more than once,
// only the first member changes.
void Object::set(std::string key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
  } else {
    members_.emplace_back(std::move(key), std::move(value));
  }
}

// Adds without looking for the key, which avoids the search but lets duplicates in.
void Object::push_back(std::string key, Value value) {
  members_.emplace_back(std::move(key), std::move(value));
}

// Removes each member with this key, duplicates included, and tells whether there was one.
bool Object::erase(std::string_view key) {
  return std::erase_if(members_, [key](const Member& m) { return m.first == key; }) > 0;
}

void Object::sort_keys() {
  // A stable sort keeps members with equal keys in their original order, so find still meets the
  // same one first.
  std::stable_sort(members_.begin(), members_.end(),
                   [](const Member& a, const Member& b) { return a.first < b.first; });
}

// The last value wins but takes the place of the first: {"a":1,"b":2,"a":3} becomes {"a":3,"b":2}.
void Object::collapse_duplicates() {
  if (members_.size() < 2) {
    return;
  }
  // Index of the first member of each key; later members move their value
  // there and are dropped. The map is keyed by views into members_, which stay
  // valid because nothing is erased until the walk is over.
  std::unordered_map<std::string_view, std::size_t> first;
  first.reserve(members_.size());
  std::vector<bool> drop(members_.size(), false);
  bool any = false;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    // When the key is already known, emplace changes nothing and `it` points at the index of its
    // first member.
    auto [it, inserted] = first.emplace(members_[i].first, i);
    if (!inserted) {
      // Moves the value alone. The key must stay where it is, because the map's views may refer to
      // it.
      members_[it->second].second = std::move(members_[i].second);
      drop[i] = true;
      any = true;
    }
  }
  if (!any) {
    return;
  }
  // Closes the gaps in one pass. `out` never runs ahead of `i`, so no member is overwritten before
  // it has been moved; the test below avoids moving a member onto itself.
  std::size_t out = 0;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (!drop[i]) {
      if (out != i) {
        members_[out] = std::move(members_[i]);
      }
      ++out;
    }
  }
  members_.resize(out);
}

// Compares member by member, so order counts: {"a":1,"b":2} differs from {"b":2,"a":1}.
bool Object::operator==(const Object& other) const { return members_ == other.members_; }

// ---------------------------------------------------------------- errors

std::string Error::to_string() const {
  if (!has_position()) {
    return message;
  }
  return fmt::format("{} at line {} column {}", message, line, column);
}

// ---------------------------------------------------------------- typed decoding

std::string describe(const Value& value) {
  switch (value.kind()) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return value.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::Int:
      return fmt::format("integer `{}`", value.as_int());
    case Kind::UInt:
      return fmt::format("integer `{}`", value.as_uint());
    case Kind::Double: {
      std::string out = "floating point `";
      detail::append_plain_double(out, value.as_double());
      out.push_back('`');
      return out;
    }
    case Kind::String: {
      const std::string& s = value.as_string();
      std::string out = "string \"";
      // The opening text takes 8 characters and the closing quote 1, which leaves room for one
      // escape before the string has to grow.
      out.reserve(s.size() + 10);
      for (char c : s) {
        // Escapes only what would make the quoted text ambiguous; other characters, line breaks
        // included, are copied as they are.
        if (c == '"' || c == '\\') {
          out.push_back('\\');
        }
        out.push_back(c);
      }
      out.push_back('"');
      return out;
    }
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
    case Kind::Text:
      return "JSON text";
  }
  return {};
}

Error invalid_type(const Value& value, std::string_view expectation) {
  return Error{fmt::format("invalid type: {}, expected {}", describe(value), expectation)};
}

Error invalid_value(const Value& value, std::string_view expectation) {
  return Error{fmt::format("invalid value: {}, expected {}", describe(value), expectation)};
}

Error invalid_length(std::size_t n, std::string_view expectation) {
  return Error{fmt::format("invalid length {}, expected {}", n, expectation)};
}

Error missing_field(std::string_view key) {
  return Error{fmt::format("missing field `{}`", key)};
}

Error duplicate_field(std::string_view key) {
  return Error{fmt::format("duplicate field `{}`", key)};
}

// One variant reads "expected `a`", several read "expected one of `a`, `b`", in the order given.
Error unknown_variant(std::string_view value, const std::vector<std::string_view>& variants) {
  if (variants.empty()) {
    return Error{fmt::format("unknown variant `{}`, there are no variants", value)};
  }
  std::string list;
  if (variants.size() == 1) {
    list = fmt::format("`{}`", variants[0]);
  } else {
    list = "one of ";
    for (std::size_t i = 0; i < variants.size(); ++i) {
      if (i > 0) {
        list += ", ";
      }
      list += fmt::format("`{}`", variants[i]);
    }
  }
  return Error{fmt::format("unknown variant `{}`, expected {}", value, list)};
}

std::expected<std::string, Error> to_string(const Value& v) {
  if (!v.is_string()) {
    return std::unexpected(invalid_type(v, "a string"));
  }
  return v.as_string();
}

std::expected<bool, Error> to_bool(const Value& v) {
  if (!v.is_bool()) {
    return std::unexpected(invalid_type(v, "a boolean"));
  }
  return v.as_bool();
}

namespace {

// Integer conversions: an integer of the wrong range is an invalid value, any
// other kind (floating point included) an invalid type.
template <class T>
std::expected<T, Error> to_integer(const Value& v, std::string_view name) {
  if (v.is_int()) {
    const std::int64_t n = v.as_int();
    // std::in_range compares by mathematical value across signed and unsigned types, so -1 is
    // refused for u32 instead of wrapping to 4294967295.
    if (std::in_range<T>(n)) {
      return static_cast<T>(n);
    }
    return std::unexpected(invalid_value(v, name));
  }
  if (v.is_uint()) {
    const std::uint64_t n = v.as_uint();
    if (std::in_range<T>(n)) {
      return static_cast<T>(n);
    }
    return std::unexpected(invalid_value(v, name));
  }
  // Even a floating point number without a fraction, such as 1.0, ends here; nothing is rounded or
  // converted.
  return std::unexpected(invalid_type(v, name));
}

}  // namespace

std::expected<std::int64_t, Error> to_i64(const Value& v) {
  return to_integer<std::int64_t>(v, "i64");
}

std::expected<std::uint64_t, Error> to_u64(const Value& v) {
  return to_integer<std::uint64_t>(v, "u64");
}

std::expected<std::int32_t, Error> to_i32(const Value& v) {
  return to_integer<std::int32_t>(v, "i32");
}

std::expected<std::uint32_t, Error> to_u32(const Value& v) {
  return to_integer<std::uint32_t>(v, "u32");
}

// Accepts integers as well, but a double has 53 bits of precision: 9007199254740993 becomes
// 9007199254740992.
std::expected<double, Error> to_f64(const Value& v) {
  switch (v.kind()) {
    case Kind::Int:
      return static_cast<double>(v.as_int());
    case Kind::UInt:
      return static_cast<double>(v.as_uint());
    case Kind::Double:
      return v.as_double();
    default:
      return std::unexpected(invalid_type(v, "f64"));
  }
}

// Stops at the first item that is not a string and describes that item, not the list; no partial
// list is returned.
std::expected<std::vector<std::string>, Error> to_string_list(const Value& v) {
  if (!v.is_array()) {
    return std::unexpected(invalid_type(v, "a sequence"));
  }
  std::vector<std::string> out;
  out.reserve(v.as_array().size());
  for (const Value& item : v.as_array()) {
    if (!item.is_string()) {
      return std::unexpected(invalid_type(item, "a string"));
    }
    out.push_back(item.as_string());
  }
  return out;
}

std::expected<Object, Error> to_object(const Value& v) {
  if (!v.is_object()) {
    return std::unexpected(invalid_type(v, "a map"));
  }
  // Works on a copy, so `v` keeps its duplicates. Only the top level is collapsed; nested objects
  // stay as they were.
  Object out = v.as_object();
  out.collapse_duplicates();
  return out;
}

// Changes the value in place, at every depth: {"b":1,"a":2,"b":3} becomes {"a":2,"b":3}. Arrays
// keep their order and only their elements are converted. The recursion goes as deep as the
// nesting of the value.
void to_map_form(Value& value) {
  if (value.is_object()) {
    Object& object = value.as_object();
    object.collapse_duplicates();
    object.sort_keys();
    for (auto& member : object) {
      to_map_form(member.second);
    }
  } else if (value.is_array()) {
    for (auto& element : value.as_array()) {
      to_map_form(element);
    }
  }
}

}  // namespace corvane::json
