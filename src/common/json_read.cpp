// The strict reader. It walks the text once by index; every error is reported
// at a byte index turned into line and column only when the error happens.
//
// Two position conventions are used, and the choice matters for the reported
// column: an error about a byte the reader has already consumed is reported at
// the current index (`fail`), an error found while only looking at the next
// byte is reported one byte further (`fail_peek`), clamped to the text length.

#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/json.h"
#include "common/text.h"

namespace corvane::json {
namespace {

constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";

constexpr int kEnd = -1;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Well-formed UTF-8: no overlong forms, no encoded surrogates, nothing past
// U+10FFFF, no truncated sequences.
bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const unsigned char b = *p;
    if (b < 0x80) {
      ++p;
      continue;
    }
    int need = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) {
        lo = 0xA0;
      } else if (b == 0xED) {
        hi = 0x9F;
      }
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) {
        lo = 0x90;
      } else if (b == 0xF4) {
        hi = 0x8F;
      }
    } else {
      return false;
    }
    if (end - p <= need) {
      return false;
    }
    if (p[1] < lo || p[1] > hi) {
      return false;
    }
    for (int i = 2; i <= need; ++i) {
      if ((p[i] & 0xC0) != 0x80) {
        return false;
      }
    }
    p += need + 1;
  }
  return true;
}

constexpr std::uint64_t kLowBits = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Whether any byte of `w` is below `n` (n <= 128); exact as a yes/no answer.
constexpr std::uint64_t has_byte_below(std::uint64_t w, std::uint64_t n) {
  return (w - kLowBits * n) & ~w & kHighBits;
}

// Whether any byte of `w` is a quote, a backslash or a control character.
constexpr bool has_special_byte(std::uint64_t w) {
  return (has_byte_below(w ^ (kLowBits * '"'), 1) | has_byte_below(w ^ (kLowBits * '\\'), 1) |
          has_byte_below(w, 0x20)) != 0;
}

class Reader {
 public:
  explicit Reader(std::string_view text) : p_(text.data()), n_(text.size()) {}

  std::expected<Value, Error> run() {
    Value v;
    if (!value(v)) {
      return std::unexpected(error());
    }
    if (skip_blanks() != kEnd) {
      fail_peek(kTrailingCharacters);
      return std::unexpected(error());
    }
    return v;
  }

  // Reads the value only, recording the places of its top-level members.
  std::expected<Value, Error> run_prefix(Layout& layout) {
    layout_ = &layout;
    layout.members.clear();
    Value v;
    if (!value(v)) {
      return std::unexpected(error());
    }
    layout.end = i_;
    return v;
  }

  // The trailing-characters error when anything but blanks follows the index.
  std::expected<void, Error> check_end(std::size_t offset) {
    i_ = offset;
    if (skip_blanks() != kEnd) {
      fail_peek(kTrailingCharacters);
      return std::unexpected(error());
    }
    return {};
  }

 private:
  // Skips blanks and returns the next byte without consuming it, or kEnd.
  int skip_blanks() {
    while (i_ < n_) {
      const char c = p_[i_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
        return static_cast<unsigned char>(c);
      }
      ++i_;
    }
    return kEnd;
  }

  bool fail(std::string_view message) {
    message_ = message;
    error_index_ = i_;
    return false;
  }

  bool fail_peek(std::string_view message) {
    message_ = message;
    error_index_ = i_ < n_ ? i_ + 1 : n_;
    return false;
  }

  Error error() const {
    return error_at(std::string_view(p_, n_), error_index_, std::string(message_));
  }

  // Whether the members being read belong to the top-level value and are to be
  // recorded.
  bool recording() const { return layout_ != nullptr && depth_ == 1; }

  bool value(Value& out) {
    const int c = skip_blanks();
    switch (c) {
      case kEnd:
        return fail_peek(kEofValue);
      case 'n':
        ++i_;
        if (!ident("ull")) {
          return false;
        }
        out = Value(nullptr);
        return true;
      case 't':
        ++i_;
        if (!ident("rue")) {
          return false;
        }
        out = Value(true);
        return true;
      case 'f':
        ++i_;
        if (!ident("alse")) {
          return false;
        }
        out = Value(false);
        return true;
      case '"': {
        ++i_;
        std::string s;
        if (!string(s)) {
          return false;
        }
        out = Value(std::move(s));
        return true;
      }
      case '[':
        return array(out);
      case '{':
        return object(out);
      default:
        if (c == '-' || is_digit(static_cast<char>(c))) {
          return number(out);
        }
        return fail_peek(kExpectedValue);
    }
  }

  bool ident(std::string_view rest) {
    for (char expected : rest) {
      if (i_ == n_) {
        return fail(kEofValue);
      }
      if (p_[i_++] != expected) {
        return fail(kExpectedIdent);
      }
    }
    return true;
  }

  bool enter() {
    if (++depth_ >= kMaxDepth) {
      return fail_peek(kRecursionLimit);
    }
    ++i_;
    return true;
  }

  // Containers collect their elements on stacks shared by all levels and move
  // them into a vector of the exact size when they close: one allocation per
  // container instead of a chain of regrowths.
  bool array(Value& out) {
    if (!enter()) {
      return false;
    }
    const std::size_t base = values_.size();
    int c = skip_blanks();
    if (c == kEnd) {
      return fail_peek(kEofList);
    }
    if (c != ']') {
      for (;;) {
        // Not a reference into values_: nested arrays may grow the stack.
        Value v;
        const std::size_t start = i_;
        if (!value(v)) {
          return false;
        }
        if (recording()) {
          layout_->members.push_back({0, start, i_});
        }
        values_.push_back(std::move(v));
        c = skip_blanks();
        if (c == kEnd) {
          return fail_peek(kEofList);
        }
        if (c == ']') {
          break;
        }
        if (c != ',') {
          return fail_peek(kExpectedListCommaOrEnd);
        }
        ++i_;
        c = skip_blanks();
        if (c == ']') {
          return fail_peek(kTrailingComma);
        }
        if (c == kEnd) {
          return fail_peek(kEofValue);
        }
      }
    }
    ++i_;
    --depth_;
    Array items(std::make_move_iterator(values_.begin() + static_cast<std::ptrdiff_t>(base)),
                std::make_move_iterator(values_.end()));
    values_.resize(base);
    out = Value(std::move(items));
    return true;
  }

  bool object(Value& out) {
    if (!enter()) {
      return false;
    }
    const std::size_t base = members_.size();
    int c = skip_blanks();
    if (c == kEnd) {
      return fail_peek(kEofObject);
    }
    if (c != '}') {
      if (c != '"') {
        return fail_peek(kKeyMustBeString);
      }
      for (;;) {
        ++i_;  // the key's opening quote
        members_.emplace_back();
        if (!string(members_.back().first)) {
          return false;
        }
        const std::size_t key_end = i_;
        c = skip_blanks();
        if (c == kEnd) {
          return fail_peek(kEofObject);
        }
        if (c != ':') {
          return fail_peek(kExpectedColon);
        }
        ++i_;
        // Not a reference into members_: nested objects may grow the stack.
        Value v;
        skip_blanks();
        const std::size_t start = i_;
        if (!value(v)) {
          return false;
        }
        if (recording()) {
          layout_->members.push_back({key_end, start, i_});
        }
        members_[members_.size() - 1].second = std::move(v);
        c = skip_blanks();
        if (c == kEnd) {
          return fail_peek(kEofObject);
        }
        if (c == '}') {
          break;
        }
        if (c != ',') {
          return fail_peek(kExpectedObjectCommaOrEnd);
        }
        ++i_;
        c = skip_blanks();
        if (c == '"') {
          continue;
        }
        if (c == '}') {
          return fail_peek(kTrailingComma);
        }
        if (c == kEnd) {
          return fail_peek(kEofValue);
        }
        return fail_peek(kKeyMustBeString);
      }
    }
    ++i_;
    --depth_;
    Object obj;
    obj.reserve(members_.size() - base);
    for (std::size_t k = base; k < members_.size(); ++k) {
      obj.push_back(std::move(members_[k].first), std::move(members_[k].second));
    }
    members_.resize(base);
    out = Value(std::move(obj));
    return true;
  }

  // Reads a string body; the index is just past the opening quote. Raw bytes
  // are copied in runs, so a string without escapes costs one append.
  bool string(std::string& out) {
    std::size_t run = i_;
    std::uint64_t high = 0;  // OR of the raw bytes: a set bit 7 means non-ASCII
    for (;;) {
      // Eight bytes at a time while none of them ends the run.
      while (n_ - i_ >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p_ + i_, 8);
        if (has_special_byte(w)) {
          break;
        }
        high |= w;
        i_ += 8;
      }
      while (i_ < n_) {
        const auto b = static_cast<unsigned char>(p_[i_]);
        if (b == '"' || b == '\\' || b < 0x20) {
          break;
        }
        high |= b;
        ++i_;
      }
      if (i_ == n_) {
        return fail(kEofString);
      }
      const char c = p_[i_];
      if (c == '"') {
        out.append(p_ + run, i_ - run);
        ++i_;
        // Checked once the string is complete; escapes only ever add whole
        // sequences, so checking the decoded text is the same as checking
        // the raw bytes.
        if ((high & kHighBits) != 0 && !valid_utf8(out)) {
          return fail(kInvalidCodePoint);
        }
        return true;
      }
      if (c == '\\') {
        out.append(p_ + run, i_ - run);
        ++i_;
        if (!escape(out)) {
          return false;
        }
        run = i_;
        continue;
      }
      ++i_;
      return fail(kControlCharacter);
    }
  }

  bool escape(std::string& out) {
    if (i_ == n_) {
      return fail(kEofString);
    }
    switch (p_[i_++]) {
      case '"':
        out.push_back('"');
        return true;
      case '\\':
        out.push_back('\\');
        return true;
      case '/':
        out.push_back('/');
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u':
        return unicode_escape(out);
      default:
        return fail(kInvalidEscape);
    }
  }

  // The index is just past "\u".
  bool unicode_escape(std::string& out) {
    std::uint32_t first = 0;
    if (!hex4(first)) {
      return false;
    }
    if (first >= 0xDC00 && first <= 0xDFFF) {
      return fail(kLoneLeadingSurrogate);
    }
    if (first < 0xD800 || first > 0xDBFF) {
      common::append_utf8(out, first);
      return true;
    }
    // A leading surrogate must be followed at once by "\u" and a trailing one.
    for (char expected : {'\\', 'u'}) {
      if (i_ == n_) {
        return fail(kEofString);
      }
      if (p_[i_++] != expected) {
        return fail(kUnexpectedEndOfHexEscape);
      }
    }
    std::uint32_t second = 0;
    if (!hex4(second)) {
      return false;
    }
    if (second < 0xDC00 || second > 0xDFFF) {
      return fail(kLoneLeadingSurrogate);
    }
    common::append_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
    return true;
  }

  bool hex4(std::uint32_t& out) {
    if (n_ - i_ < 4) {
      i_ = n_;
      return fail(kEofString);
    }
    std::uint32_t v = 0;
    bool ok = true;
    for (int k = 0; k < 4; ++k) {
      const int h = common::hex_digit_value(p_[i_ + k]);
      ok = ok && h >= 0;
      v = (v << 4) | static_cast<std::uint32_t>(h & 0xF);
    }
    i_ += 4;
    if (!ok) {
      return fail(kInvalidEscape);
    }
    out = v;
    return true;
  }

  bool number(Value& out) {
    const std::size_t start = i_;
    const bool negative = p_[i_] == '-';
    if (negative) {
      ++i_;
    }
    if (i_ == n_) {
      return fail(kEofValue);
    }
    const std::size_t int_start = i_;
    const char lead = p_[i_++];
    if (lead == '0') {
      if (i_ < n_ && is_digit(p_[i_])) {
        return fail_peek(kInvalidNumber);
      }
    } else if (is_digit(lead)) {
      while (i_ < n_ && is_digit(p_[i_])) {
        ++i_;
      }
    } else {
      return fail(kInvalidNumber);
    }
    const std::size_t int_end = i_;

    bool is_float = false;
    if (i_ < n_ && p_[i_] == '.') {
      is_float = true;
      ++i_;
      const std::size_t digits = i_;
      while (i_ < n_ && is_digit(p_[i_])) {
        ++i_;
      }
      if (i_ == digits) {
        return fail_peek(i_ < n_ ? kInvalidNumber : kEofValue);
      }
    }
    const std::size_t mantissa_end = i_;

    // The exponent, saturated: past the range of an int32 the value is either
    // zero or out of range, and the latter is reported where the overflow is
    // seen.
    std::int64_t exponent = 0;
    bool huge_exponent = false;
    if (i_ < n_ && (p_[i_] == 'e' || p_[i_] == 'E')) {
      is_float = true;
      ++i_;
      bool negative_exponent = false;
      if (i_ < n_ && (p_[i_] == '+' || p_[i_] == '-')) {
        negative_exponent = p_[i_] == '-';
        ++i_;
      }
      if (i_ == n_) {
        return fail(kEofValue);
      }
      const char first = p_[i_++];
      if (!is_digit(first)) {
        return fail(kInvalidNumber);
      }
      exponent = first - '0';
      while (i_ < n_ && is_digit(p_[i_])) {
        exponent = exponent * 10 + (p_[i_++] - '0');
        if (exponent > std::numeric_limits<std::int32_t>::max()) {
          if (!negative_exponent && nonzero_mantissa(int_start, mantissa_end)) {
            return fail(kNumberOutOfRange);
          }
          huge_exponent = true;
          while (i_ < n_ && is_digit(p_[i_])) {
            ++i_;
          }
          break;
        }
      }
      if (negative_exponent) {
        exponent = -exponent;
      }
    }

    if (!is_float) {
      std::uint64_t magnitude = 0;
      auto [ptr, ec] = std::from_chars(p_ + int_start, p_ + int_end, magnitude);
      if (ec == std::errc()) {
        if (!negative) {
          out = Value(static_cast<unsigned long long>(magnitude));
          return true;
        }
        constexpr auto kMinMagnitude =
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
        if (magnitude != 0 && magnitude <= kMinMagnitude) {
          out = Value(static_cast<std::int64_t>(0 - magnitude));
          return true;
        }
        // -0 and integers below the signed range read as floating point.
      }
    }

    if (huge_exponent) {
      out = Value(negative ? -0.0 : 0.0);
      return true;
    }
    double d = 0;
    auto [ptr, ec] = std::from_chars(p_ + start, p_ + i_, d);
    if (ec == std::errc::result_out_of_range) {
      // Out of range either way: overflow is an error, underflow reads as zero.
      if (decimal_magnitude(int_start, int_end, mantissa_end, exponent) > 0) {
        return fail(kNumberOutOfRange);
      }
      d = negative ? -0.0 : 0.0;
    }
    out = Value(d);
    return true;
  }

  bool nonzero_mantissa(std::size_t from, std::size_t to) const {
    for (std::size_t i = from; i < to; ++i) {
      if (p_[i] >= '1' && p_[i] <= '9') {
        return true;
      }
    }
    return false;
  }

  // The power of ten of the literal's leading non-zero digit (1 for "12",
  // -2 for "0.003"), plus its exponent; only its sign is used.
  std::int64_t decimal_magnitude(std::size_t int_start, std::size_t int_end,
                                 std::size_t mantissa_end, std::int64_t exponent) const {
    std::int64_t position = 0;
    bool found = false;
    for (std::size_t i = int_start; i < int_end && !found; ++i) {
      if (p_[i] != '0') {
        position = static_cast<std::int64_t>(int_end - i) - 1;
        found = true;
      }
    }
    for (std::size_t i = int_end + 1; i < mantissa_end && !found; ++i) {
      if (p_[i] != '0') {
        position = -static_cast<std::int64_t>(i - int_end);
        found = true;
      }
    }
    return position + exponent;
  }

  const char* p_;
  std::size_t n_;
  std::size_t i_ = 0;
  int depth_ = 0;
  std::vector<Value> values_;
  std::vector<Object::Member> members_;
  Layout* layout_ = nullptr;
  std::string_view message_;
  std::size_t error_index_ = 0;
};

}  // namespace

std::expected<Value, Error> parse(std::string_view text) { return Reader(text).run(); }

std::expected<Value, Error> parse_prefix(std::string_view text, Layout& layout) {
  return Reader(text).run_prefix(layout);
}

std::expected<void, Error> check_end(std::string_view text, std::size_t offset) {
  return Reader(text).check_end(offset);
}

Error error_at(std::string_view text, std::size_t offset, std::string message) {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return Error{std::move(message), line, offset - line_start};
}

}  // namespace corvane::json
