// The program's one JSON reader and writer.
//
// Values keep the member order in which they were built or read; the writer can
// sort members by byte order of their keys on request. Numbers keep their kind:
// a literal without fraction or exponent that fits a signed or unsigned 64-bit
// integer is an integer, everything else is floating point.
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace corvane::json {

class Value;

using Array = std::vector<Value>;

// An object: members in insertion order. Lookups are linear, which suits the
// small records that cross the command boundary.
class Object {
 public:
  using Member = std::pair<std::string, Value>;

  Object() = default;
  Object(std::initializer_list<Member> members);

  // Returns the value of the first member named `key`, or nullptr.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // Replaces the value of an existing member or appends a new one.
  void set(std::string key, Value value);
  // Appends without looking for an existing member of that name.
  void push_back(std::string key, Value value);
  // The same, building the member in place from a key that needs no copy of
  // its own (a name written in the code).
  void emplace_back(std::string_view key, Value&& value);
  // Reserves room for `n` members.
  void reserve(std::size_t n) { members_.reserve(n); }
  // Removes every member named `key`; returns whether one was removed.
  bool erase(std::string_view key);

  // Sorts the members by byte order of their keys (stable).
  void sort_keys();

  // Makes keys unique the way a map reads repeated keys: the later value wins.
  // Each key keeps the position of its first member, holding the value of its
  // last one; the other members keep their order.
  void collapse_duplicates();

  std::size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }
  auto begin() const { return members_.begin(); }
  auto end() const { return members_.end(); }
  auto begin() { return members_.begin(); }
  auto end() { return members_.end(); }

  bool operator==(const Object& other) const;

 private:
  std::vector<Member> members_;
};

// JSON text that was written elsewhere (for example a large answer written
// straight from database rows) and is carried whole: the writer copies it as it
// is. The reader never makes one.
struct Text {
  std::string text;  // one complete JSON value
  bool operator==(const Text&) const = default;
};

enum class Kind { Null, Bool, Int, UInt, Double, String, Array, Object, Text };

class Value {
 public:
  Value() : data_(nullptr) {}
  Value(std::nullptr_t) : data_(nullptr) {}
  Value(bool b) : data_(b) {}
  Value(int v) : data_(static_cast<std::int64_t>(v)) {}
  Value(long v) : data_(static_cast<std::int64_t>(v)) {}
  Value(long long v) : data_(static_cast<std::int64_t>(v)) {}
  // Unsigned values that fit a signed 64-bit integer are stored as Int, so that
  // equal numbers compare equal whatever type produced them.
  Value(unsigned v) : data_(static_cast<std::int64_t>(v)) {}
  Value(unsigned long v);
  Value(unsigned long long v);
  Value(double v) : data_(v) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Object o) : data_(std::move(o)) {}
  // REQUIRES: `t.text` is one complete, valid JSON value.
  Value(Text t) : data_(std::move(t)) {}

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_int() const { return kind() == Kind::Int; }
  bool is_uint() const { return kind() == Kind::UInt; }
  bool is_double() const { return kind() == Kind::Double; }
  bool is_number() const { return is_int() || is_uint() || is_double(); }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }
  bool is_text() const { return kind() == Kind::Text; }

  // REQUIRES: the value is of the kind asked for.
  bool as_bool() const { return std::get<bool>(data_); }
  std::int64_t as_int() const { return std::get<std::int64_t>(data_); }
  std::uint64_t as_uint() const { return std::get<std::uint64_t>(data_); }
  double as_double() const { return std::get<double>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  std::string& as_string() { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Object& as_object() { return std::get<Object>(data_); }
  const Text& as_text() const { return std::get<Text>(data_); }
  Text& as_text() { return std::get<Text>(data_); }

  // Member lookup on an object value; nullptr for a missing key or a non-object.
  const Value* find(std::string_view key) const;

  bool operator==(const Value& other) const { return data_ == other.data_; }

 private:
  // The order of the alternatives follows `Kind`.
  std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, Array,
               Object, Text>
      data_;
};

inline void Object::emplace_back(std::string_view key, Value&& value) {
  members_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                        std::forward_as_tuple(std::move(value)));
}

// ---------------------------------------------------------------- reading

// Nesting depth at which the reader gives up ("recursion limit exceeded").
inline constexpr int kMaxDepth = 128;

// An error of the reader or of typed decoding. `line` is counted from 1 and
// `column` in bytes from the start of that line; both are 0 when the error
// carries no position (errors found while decoding an already-read value).
struct Error {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  bool has_position() const { return line != 0; }
  // The display form: the message, followed by " at line L column C" when the
  // error has a position.
  std::string to_string() const;
};

// Reads one JSON value that spans the whole text; blanks (space, tab, line feed,
// carriage return) may surround it. Strict: no comments, no trailing commas, no
// leading zeros, no NaN/Infinity, no unescaped control characters in strings,
// at most 127 levels of nesting, invalid UTF-8 and lone surrogates refused.
std::expected<Value, Error> parse(std::string_view text);

// Where the parts of a value read by `parse_prefix` lie, as byte offsets into
// the text. Readers of a fixed record use it to place their own errors (a
// missing member at the end of the object, a wrong member at its value).
struct Layout {
  struct Member {
    std::size_t key_end = 0;      // just past the key's closing quote; 0 for an array element
    std::size_t value_start = 0;  // the first byte of the value
    std::size_t value_end = 0;    // just past the value
  };
  std::size_t end = 0;  // just past the whole value
  // The members of a top-level object, or the elements of a top-level array,
  // in text order; empty for any other value.
  std::vector<Member> members;
};

// Reads one JSON value at the start of `text` (blanks may precede it) with the
// rules of `parse`, but does not look at what follows it: `check_end` does.
// Fills `layout` on success.
std::expected<Value, Error> parse_prefix(std::string_view text, Layout& layout);

// Succeeds when nothing but blanks follows `offset`; otherwise "trailing
// characters", placed like the error `parse` gives.
std::expected<void, Error> check_end(std::string_view text, std::size_t offset);

// An error with `message` at byte offset `offset` of `text` (line counted from
// 1, column in bytes from the start of that line). REQUIRES: offset <= size.
Error error_at(std::string_view text, std::size_t offset, std::string message);

// ---------------------------------------------------------------- writing

struct WriteOptions {
  // Indent nested values by two spaces per level, members as `"key": value`.
  bool pretty = false;
  // Write the members of every object in ascending byte order of their keys.
  bool sort_keys = false;
};

// Writes `value`. Strings escape `"` and `\`, the control characters U+0008,
// U+0009, U+000A, U+000C and U+000D by their short forms and the other ones
// below U+0020 as \u00xx (lower-case hex); everything else, `/` and non-ASCII
// included, is written as it is. Floating point numbers take the shortest form
// that reads back to the same double; a non-finite double is written as null.
// A Text value is copied as it is (also when pretty).
std::string write(const Value& value, WriteOptions options = {});
// Writes a JSON string literal for `text`, escaped as above.
std::string quote(std::string_view text);
// Appends the string literal of `text` to `out`, escaped as above.
void append_quoted(std::string& out, std::string_view text);
// Appends the string literal whose text is the compact JSON of `value`: the
// bytes of append_quoted(out, write(value)), written in one pass without the
// intermediate text (for JSON carried as a string inside JSON).
void append_written_quoted(std::string& out, const Value& value);

// ---------------------------------------------------------------- typed decoding
//
// These describe what was found and what was expected in the words the reader
// uses for mismatches: "invalid type: {what}, expected {expectation}".

// {what} of a value: "null", "boolean `true`", "integer `5`",
// "floating point `2.5`", "string \"x\"", "sequence", "map", "JSON text".
std::string describe(const Value& value);

// "invalid type: {describe(value)}, expected {expectation}"
Error invalid_type(const Value& value, std::string_view expectation);
// "invalid value: {describe(value)}, expected {expectation}"
Error invalid_value(const Value& value, std::string_view expectation);
// "invalid length {n}, expected {expectation}"
Error invalid_length(std::size_t n, std::string_view expectation);
// "missing field `{key}`"
Error missing_field(std::string_view key);
// "duplicate field `{key}`"
Error duplicate_field(std::string_view key);
// "unknown variant `{value}`, expected {list}", where the list is "one of "
// and the variants in backquotes joined by ", " (or "`x`" for a single one);
// with no variants at all: "unknown variant `{value}`, there are no variants".
Error unknown_variant(std::string_view value, const std::vector<std::string_view>& variants);

// Conversions of one value to a C++ type, with the texts above.
std::expected<std::string, Error> to_string(const Value& v);     // expected "a string"
std::expected<bool, Error> to_bool(const Value& v);              // expected "a boolean"
std::expected<std::int64_t, Error> to_i64(const Value& v);       // expected "i64"
std::expected<std::uint64_t, Error> to_u64(const Value& v);      // expected "u64"
std::expected<std::int32_t, Error> to_i32(const Value& v);       // expected "i32"
std::expected<std::uint32_t, Error> to_u32(const Value& v);      // expected "u32"
std::expected<double, Error> to_f64(const Value& v);             // expected "f64"
std::expected<std::vector<std::string>, Error> to_string_list(const Value& v);  // "a sequence"
// expected "a map"; the object comes back with collapse_duplicates() applied
// (the later of two equal keys wins), other members in their order.
std::expected<Object, Error> to_object(const Value& v);

// Turns every object in `value`, at any depth, into map form: each key once
// (the later value wins), members in ascending byte order of their keys.
void to_map_form(Value& value);

}  // namespace corvane::json
