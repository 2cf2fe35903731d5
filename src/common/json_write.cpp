#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/json_internal.h"

namespace corvane::json {
namespace detail {
namespace {

// A finite double as digits d1..dn and a decimal exponent k, so that its
// magnitude is 0.d1..dn × 10^k.
struct Decimal {
  std::array<char, 24> digits;
  int count = 0;
  int exponent = 0;
  bool negative = false;
};

Decimal shortest_decimal(double v) {
  // The scientific form of to_chars carries the shortest round-trip digits
  // without padding zeros, which both output forms are rebuilt from.
  std::array<char, 40> buf;
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v,
                                 std::chars_format::scientific);
  assert(ec == std::errc());
  const char* p = buf.data();
  Decimal d;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  while (p != end && *p != 'e') {
    if (*p != '.') {
      d.digits[d.count++] = *p;
    }
    ++p;
  }
  int sci = 0;
  if (p != end) {
    ++p;  // 'e'
    bool neg = *p == '-';
    if (*p == '-' || *p == '+') {
      ++p;
    }
    std::from_chars(p, end, sci);
    if (neg) {
      sci = -sci;
    }
  }
  d.exponent = sci + 1;
  return d;
}

void append_zeros(std::string& out, int n) {
  if (n > 0) {
    out.append(static_cast<std::size_t>(n), '0');
  }
}

}  // namespace

void append_double(std::string& out, double v) {
  Decimal d = shortest_decimal(v);
  const int n = d.count;
  const int k = d.exponent;
  if (d.negative) {
    out.push_back('-');
  }
  if (k > 0 && k <= 16) {
    if (k >= n) {
      out.append(d.digits.data(), n);
      append_zeros(out, k - n);
      out.append(".0");
    } else {
      out.append(d.digits.data(), k);
      out.push_back('.');
      out.append(d.digits.data() + k, n - k);
    }
  } else if (k > -5 && k <= 0) {
    out.append("0.");
    append_zeros(out, -k);
    out.append(d.digits.data(), n);
  } else {
    out.push_back(d.digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(d.digits.data() + 1, n - 1);
    }
    out.push_back('e');
    std::array<char, 8> exp;
    auto [end, ec] = std::to_chars(exp.data(), exp.data() + exp.size(), k - 1);
    out.append(exp.data(), end);
  }
}

void append_plain_double(std::string& out, double v) {
  if (std::isnan(v)) {
    out.append("NaN");
    return;
  }
  if (std::isinf(v)) {
    out.append(v < 0 ? "-inf" : "inf");
    return;
  }
  Decimal d = shortest_decimal(v);
  const int n = d.count;
  const int k = d.exponent;
  if (d.negative) {
    out.push_back('-');
  }
  if (k >= n) {
    out.append(d.digits.data(), n);
    append_zeros(out, k - n);
    out.append(".0");
  } else if (k > 0) {
    out.append(d.digits.data(), k);
    out.push_back('.');
    out.append(d.digits.data() + k, n - k);
  } else {
    out.append("0.");
    append_zeros(out, -k);
    out.append(d.digits.data(), n);
  }
}

}  // namespace detail

namespace {

// For each byte: 0 when it is written as it is, otherwise the letter of its
// short escape, or 'u' for the \u00xx form.
constexpr std::array<char, 256> make_escape_table() {
  std::array<char, 256> t{};
  for (int c = 0; c < 0x20; ++c) {
    t[c] = 'u';
  }
  t['\b'] = 'b';
  t['\t'] = 't';
  t['\n'] = 'n';
  t['\f'] = 'f';
  t['\r'] = 'r';
  t['"'] = '"';
  t['\\'] = '\\';
  return t;
}
constexpr std::array<char, 256> kEscape = make_escape_table();

// Byte masks over a word of eight bytes: each byte of interest marked by its
// high bit. Every byte is tested on its own seven low bits plus its high bit,
// so no carry crosses into a neighbour and the marks are exact.
constexpr std::size_t kWord = sizeof(std::uint64_t);
constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
constexpr std::uint64_t kLowBits = ~kHighBits;

constexpr std::uint64_t zero_bytes(std::uint64_t word) {
  return ~(((word & kLowBits) + kLowBits) | word) & kHighBits;
}

// The control characters (below 0x20).
constexpr std::uint64_t control_bytes(std::uint64_t word) {
  constexpr std::uint64_t kFirstPlain = 0x20;
  return ~(((word & kLowBits) + kEachByte * (0x80 - kFirstPlain)) | word) & kHighBits;
}

// The bytes that are written escaped: control characters, quotes and
// backslashes.
constexpr std::uint64_t escaped_bytes(std::uint64_t word) {
  return control_bytes(word) | zero_bytes(word ^ (kEachByte * '"')) |
         zero_bytes(word ^ (kEachByte * '\\'));
}

// How many bytes a mask marks: its marks moved to the low bit of each byte
// and summed into the top byte (at most eight, so no carry).
constexpr std::size_t marked_count(std::uint64_t marks) {
  constexpr int kTopByteShift = 56;
  constexpr int kMarkBit = 7;
  return static_cast<std::size_t>(((marks >> kMarkBit) * kEachByte) >> kTopByteShift);
}

std::uint64_t load_word(const char* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, kWord);
  return word;
}

// The long form \u00xx takes five bytes more than the byte it stands for,
// a short escape one.
constexpr std::size_t kLongEscapeExtra = 5;

std::size_t byte_escape_extra(char c) {
  const char e = kEscape[static_cast<unsigned char>(c)];
  return e == 0 ? 0 : e == 'u' ? kLongEscapeExtra : 1;
}

// How many bytes the escapes of `s` add to it. Control characters without a
// short escape are rare and counted one by one; the rest by their marks.
std::size_t escape_extra(std::string_view s) {
  const char* data = s.data();
  std::size_t extra = 0;
  std::size_t i = 0;
  for (; i + kWord <= s.size(); i += kWord) {
    const std::uint64_t word = load_word(data + i);
    if (control_bytes(word) != 0) [[unlikely]] {
      for (std::size_t j = i; j < i + kWord; ++j) {
        extra += byte_escape_extra(data[j]);
      }
    } else {
      extra += marked_count(escaped_bytes(word));
    }
  }
  for (; i < s.size(); ++i) {
    extra += byte_escape_extra(data[i]);
  }
  return extra;
}

// Writes byte `c` of a string at `o` as it appears inside the quotes; the
// position after it. Writes one byte past a byte it leaves plain, which the
// next byte or the closing quote overwrites. Short escapes and plain bytes go
// without a branch: in text that is itself JSON they alternate too often to
// be predicted.
[[gnu::always_inline]] inline char* put_quoted_byte(char* o, char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char e = kEscape[static_cast<unsigned char>(c)];
  if (e == 'u') [[unlikely]] {
    const char escape[] = {'\\', 'u', '0', '0', kHex[static_cast<unsigned char>(c) >> 4], kHex[c & 0xF]};
    std::memcpy(o, escape, sizeof escape);
    return o + sizeof escape;
  }
  const bool escaped = e != 0;
  o[0] = escaped ? '\\' : c;
  o[1] = e;
  return o + 1 + static_cast<std::size_t>(escaped);
}

// The output is sized exactly up front, so text with many escapes (JSON
// written inside a JSON string) does not grow it once per escape; words
// without escapes are copied whole.
void quote_into(std::string& out, std::string_view s) {
  const std::size_t extra = escape_extra(s);
  const std::size_t start = out.size();
  out.resize(start + s.size() + extra + 2);
  char* o = out.data() + start;
  *o++ = '"';
  const char* data = s.data();
  if (extra == 0) {
    std::memcpy(o, data, s.size());
    o[s.size()] = '"';
    return;
  }
  std::size_t i = 0;
  for (; i + kWord <= s.size(); i += kWord) {
    if (escaped_bytes(load_word(data + i)) == 0) {
      std::memcpy(o, data + i, kWord);
      o += kWord;
      continue;
    }
    for (std::size_t j = i; j < i + kWord; ++j) {
      o = put_quoted_byte(o, data[j]);
    }
  }
  for (; i < s.size(); ++i) {
    o = put_quoted_byte(o, data[i]);
  }
  *o = '"';
}

template <class Int>
void append_integer(std::string& out, Int v) {
  std::array<char, 24> buf;
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  out.append(buf.data(), end);
}

class Writer {
 public:
  Writer(std::string& out, WriteOptions options) : out_(out), options_(options) {}

  void value(const Value& v) {
    switch (v.kind()) {
      case Kind::Null:
        out_.append("null");
        break;
      case Kind::Bool:
        out_.append(v.as_bool() ? "true" : "false");
        break;
      case Kind::Int:
        append_integer(out_, v.as_int());
        break;
      case Kind::UInt:
        append_integer(out_, v.as_uint());
        break;
      case Kind::Double:
        if (std::isfinite(v.as_double())) {
          detail::append_double(out_, v.as_double());
        } else {
          out_.append("null");
        }
        break;
      case Kind::String:
        quote_into(out_, v.as_string());
        break;
      case Kind::Array:
        array(v.as_array());
        break;
      case Kind::Object:
        object(v.as_object());
        break;
      case Kind::Text:
        out_.append(v.as_text().text);
        break;
    }
  }

 private:
  void array(const Array& items) {
    if (items.empty()) {
      out_.append("[]");
      return;
    }
    out_.push_back('[');
    ++depth_;
    bool first = true;
    for (const Value& item : items) {
      separator(first);
      value(item);
    }
    --depth_;
    line_break();
    out_.push_back(']');
  }

  void object(const Object& obj) {
    if (obj.empty()) {
      out_.append("{}");
      return;
    }
    out_.push_back('{');
    ++depth_;
    bool first = true;
    if (options_.sort_keys) {
      // Sort pointers rather than copying the members; stable so that repeated
      // keys keep their order.
      std::vector<const Object::Member*> sorted;
      sorted.reserve(obj.size());
      for (const auto& m : obj) {
        sorted.push_back(&m);
      }
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const Object::Member* a, const Object::Member* b) {
                         return a->first < b->first;
                       });
      for (const Object::Member* m : sorted) {
        member(*m, first);
      }
    } else {
      for (const auto& m : obj) {
        member(m, first);
      }
    }
    --depth_;
    line_break();
    out_.push_back('}');
  }

  void member(const Object::Member& m, bool& first) {
    separator(first);
    quote_into(out_, m.first);
    out_.append(options_.pretty ? ": " : ":");
    value(m.second);
  }

  void separator(bool& first) {
    if (!first) {
      out_.push_back(',');
    }
    first = false;
    line_break();
  }

  void line_break() {
    if (options_.pretty) {
      out_.push_back('\n');
      out_.append(static_cast<std::size_t>(depth_) * 2, ' ');
    }
  }

  std::string& out_;
  WriteOptions options_;
  int depth_ = 0;
};

// A little more than the compact text of `v` takes when few of its bytes are
// escaped, so that a large answer is written into one buffer rather than
// copied over as it grows. Strings count an eighth more for their escapes;
// numbers count their longest form.
std::size_t size_estimate(const Value& v) {
  constexpr std::size_t kNumberSize = 24;
  constexpr std::size_t kEscapeShare = 8;
  auto string_size = [](const std::string& s) { return s.size() + s.size() / kEscapeShare + 2; };
  switch (v.kind()) {
    case Kind::Null:
    case Kind::Bool:
      return sizeof("false");
    case Kind::Int:
    case Kind::UInt:
    case Kind::Double:
      return kNumberSize;
    case Kind::String:
      return string_size(v.as_string());
    case Kind::Text:
      return v.as_text().text.size();
    case Kind::Array: {
      std::size_t n = 2;
      for (const Value& item : v.as_array()) {
        n += size_estimate(item) + 1;
      }
      return n;
    }
    case Kind::Object: {
      std::size_t n = 2;
      for (const auto& [key, item] : v.as_object()) {
        n += string_size(key) + size_estimate(item) + 2;
      }
      return n;
    }
  }
  return 0;
}

}  // namespace

std::string write(const Value& value, WriteOptions options) {
  std::string out;
  // Pretty text runs longer than the estimate and grows from there.
  out.reserve(size_estimate(value));
  Writer(out, options).value(value);
  return out;
}

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  quote_into(out, text);
  return out;
}

void append_quoted(std::string& out, std::string_view text) { quote_into(out, text); }

}  // namespace corvane::json
