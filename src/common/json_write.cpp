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
#include "common/utf8.h"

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

// How a string's bytes are written: escaped once, as in a JSON string, or
// twice, as that JSON string's text reads inside another JSON string.
enum class Escaping { Once, Twice };

// The bytes an escape adds to the byte it stands for. Once: a short escape
// \x one, \u00xx five. Twice, the backslash of the first escape escaped
// again: \\x two, \\u00xx six, and \\\" or \\\\ three, since the quote or
// backslash it escapes is escaped too.
template <Escaping kEscaping>
std::size_t escape_extra_of(char e) {
  constexpr std::size_t kShortOnce = 1;
  constexpr std::size_t kLongOnce = 5;
  if constexpr (kEscaping == Escaping::Once) {
    return e == 'u' ? kLongOnce : kShortOnce;
  } else {
    constexpr std::size_t kSelfEscapedTwice = 3;
    return e == 'u' ? kLongOnce + 1 : (e == '"' || e == '\\') ? kSelfEscapedTwice : kShortOnce + 1;
  }
}

template <Escaping kEscaping>
std::size_t byte_escape_extra(char c) {
  const char e = kEscape[static_cast<unsigned char>(c)];
  return e == 0 ? 0 : escape_extra_of<kEscaping>(e);
}

// How many bytes the escapes of `s` add to it. Control characters are rare
// and counted one by one; quotes and backslashes are all that is left once a
// word holds none, counted by their marks.
template <Escaping kEscaping>
std::size_t escape_extra(std::string_view s) {
  const char* data = s.data();
  std::size_t extra = 0;
  std::size_t i = 0;
  for (; i + kWord <= s.size(); i += kWord) {
    const std::uint64_t word = load_word(data + i);
    if (control_bytes(word) != 0) [[unlikely]] {
      for (std::size_t j = i; j < i + kWord; ++j) {
        extra += byte_escape_extra<kEscaping>(data[j]);
      }
    } else {
      extra += marked_count(escaped_bytes(word)) * escape_extra_of<kEscaping>('"');
    }
  }
  for (; i < s.size(); ++i) {
    extra += byte_escape_extra<kEscaping>(data[i]);
  }
  return extra;
}

// Writes the escape of byte `c` at `o`; the position after it.
template <Escaping kEscaping>
[[gnu::always_inline]] inline char* put_escape(char* o, char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char e = kEscape[static_cast<unsigned char>(c)];
  if constexpr (kEscaping == Escaping::Twice) {
    *o++ = '\\';
    *o++ = '\\';
    if (e == '"' || e == '\\') {
      *o++ = '\\';
    }
  } else {
    *o++ = '\\';
  }
  if (e == 'u') [[unlikely]] {
    const char digits[] = {'u', '0', '0', kHex[static_cast<unsigned char>(c) >> 4], kHex[c & 0xF]};
    std::memcpy(o, digits, sizeof digits);
    return o + sizeof digits;
  }
  *o = e;
  return o + 1;
}

// Writes byte `c` of a string at `o` as it appears inside the quotes; the
// position after it.
template <Escaping kEscaping>
char* put_quoted_byte(char* o, char c) {
  if (kEscape[static_cast<unsigned char>(c)] != 0) {
    return put_escape<kEscaping>(o, c);
  }
  *o = c;
  return o + 1;
}

// Writes the word of eight bytes at `data`, which holds escapes at `marks`,
// at `o`; the position after it. Each escape costs one step rather than each
// byte: the word is stored whole, and again from after each escape, so the
// plain bytes between escapes are in place already. Stores up to eight bytes
// past the word's own output, which what follows overwrites.
template <Escaping kEscaping>
char* put_marked_word(char* o, const char* data, std::uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr int kBitsPerByte = 8;
    const std::uint64_t word = load_word(data);
    std::memcpy(o, &word, kWord);
    std::size_t done = 0;  // bytes of the word written so far
    for (; marks != 0; marks &= marks - 1) {
      const auto at = static_cast<std::size_t>(std::countr_zero(marks) / kBitsPerByte);
      o = put_escape<kEscaping>(o + (at - done), data[at]);
      done = at + 1;
      // The lowest byte is the first in memory.
      const std::uint64_t rest = done == kWord ? 0 : word >> (kBitsPerByte * done);
      std::memcpy(o, &rest, kWord);
    }
    return o + (kWord - done);
  } else {
    for (std::size_t j = 0; j < kWord; ++j) {
      o = put_quoted_byte<kEscaping>(o, data[j]);
    }
    return o;
  }
}

// Appends `s` escaped, without quotes. The output is sized exactly up front
// (plus room for whole-word stores, cut off at the end), so text with many
// escapes, such as JSON written inside a JSON string, does not grow it once
// per escape; words without escapes are copied whole.
template <Escaping kEscaping>
void escape_into(std::string& out, std::string_view s) {
  // JSON text is UTF-8: stored bytes that do not read so go out as U+FFFD.
  if (!common::well_formed_utf8(s)) [[unlikely]] {
    escape_into<kEscaping>(out, common::lossy_utf8(s));
    return;
  }
  const std::size_t extra = escape_extra<kEscaping>(s);
  const std::size_t start = out.size();
  const std::size_t end = start + s.size() + extra;
  const char* data = s.data();
  if (extra == 0) {
    out.append(s);
    return;
  }
  out.resize(end + kWord);
  char* o = out.data() + start;
  std::size_t i = 0;
  for (; i + kWord <= s.size(); i += kWord) {
    const std::uint64_t marks = escaped_bytes(load_word(data + i));
    if (marks == 0) {
      std::memcpy(o, data + i, kWord);
      o += kWord;
    } else {
      o = put_marked_word<kEscaping>(o, data + i, marks);
    }
  }
  for (; i < s.size(); ++i) {
    o = put_quoted_byte<kEscaping>(o, data[i]);
  }
  out.resize(end);
}

void quote_into(std::string& out, std::string_view s) {
  out.push_back('"');
  escape_into<Escaping::Once>(out, s);
  out.push_back('"');
}

template <class Int>
void append_integer(std::string& out, Int v) {
  std::array<char, 24> buf;
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  out.append(buf.data(), end);
}

class Writer {
 public:
  // Nested: the text is written as it reads inside a JSON string, for the
  // caller to put between quotes (quotes and backslashes escaped once more).
  Writer(std::string& out, WriteOptions options, bool nested = false)
      : out_(out), options_(options), nested_(nested) {}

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
        string(v.as_string());
        break;
      case Kind::Array:
        array(v.as_array());
        break;
      case Kind::Object:
        object(v.as_object());
        break;
      case Kind::Text:
        if (nested_) {
          escape_into<Escaping::Once>(out_, v.as_text().text);
        } else {
          out_.append(v.as_text().text);
        }
        break;
    }
  }

 private:
  void string(std::string_view text) {
    if (!nested_) {
      quote_into(out_, text);
      return;
    }
    out_.append("\\\"");
    escape_into<Escaping::Twice>(out_, text);
    out_.append("\\\"");
  }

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
    string(m.first);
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
      out_.append(nested_ ? "\\n" : "\n");
      out_.append(static_cast<std::size_t>(depth_) * 2, ' ');
    }
  }

  std::string& out_;
  WriteOptions options_;
  bool nested_ = false;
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

void append_written_quoted(std::string& out, const Value& value) {
  out.reserve(out.size() + size_estimate(value) + 2);
  out.push_back('"');
  Writer(out, WriteOptions{}, true).value(value);
  out.push_back('"');
}

}  // namespace corvane::json
