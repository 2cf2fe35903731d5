#include "common/text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/utf8.h>

namespace corvane::common {

namespace {

constexpr std::uint32_t kReplacementCharacter = 0xFFFD;
constexpr std::uint32_t kMaxCodePoint = 0x10FFFF;
constexpr std::uint32_t kSurrogateFirst = 0xD800;
constexpr std::uint32_t kSurrogateEnd = 0xE000;

// The longest well-formed UTF-8 sequence; decoding looks at no more than this
// many bytes, which also keeps ICU's 32-bit indexes small on huge texts.
constexpr std::size_t kMaxSequence = 4;

// The character starting at `i`: its code point (negative when ill-formed)
// and the index after it. ICU's macro consumes a maximal ill-formed prefix,
// never part of a following well-formed character.
struct Decoded {
  UChar32 c;
  std::size_t next;
};

Decoded decode_at(std::string_view text, std::size_t i) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data() + i);
  const auto length = static_cast<std::int32_t>(std::min(kMaxSequence, text.size() - i));
  std::int32_t pos = 0;
  UChar32 c = 0;
  U8_NEXT(s, pos, length, c);
  return {c, i + static_cast<std::size_t>(pos)};
}

// The character ending at `end`, read backwards; `start` is where it begins.
struct DecodedBack {
  UChar32 c;
  std::size_t start;
};

DecodedBack decode_before(std::string_view text, std::size_t end) {
  const std::size_t window = std::min(kMaxSequence, end);
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data() + end - window);
  auto pos = static_cast<std::int32_t>(window);
  UChar32 c = 0;
  U8_PREV(s, 0, pos, c);
  return {c, end - window + static_cast<std::size_t>(pos)};
}

}  // namespace

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x0020: case 0x0085: case 0x00A0: case 0x1680:
    case 0x2000: case 0x2001: case 0x2002: case 0x2003: case 0x2004: case 0x2005:
    case 0x2006: case 0x2007: case 0x2008: case 0x2009: case 0x200A:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return false;
  }
}

std::string_view trim_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const Decoded d = decode_at(text, i);
    if (d.c < 0 || !is_white_space(static_cast<char32_t>(d.c))) {
      break;
    }
    i = d.next;
  }
  return text.substr(i);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const DecodedBack d = decode_before(text, end);
    if (d.c < 0 || !is_white_space(static_cast<char32_t>(d.c))) {
      break;
    }
    end = d.start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::string to_lower(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) {
    // ICU counts in 32 bits; no text of this program (SQLite caps a value at
    // 1 GB) comes near this.
    std::fputs("to_lower: text longer than 2 GiB\n", stderr);
    std::abort();
  }
  // On ASCII text the full mapping changes A-Z only; most titles and words
  // take this path and never reach ICU.
  if (std::all_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return ascii_lower(text);
  }
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  // "" is ICU's root locale: the language-neutral full mapping with the
  // Final_Sigma context rule.
  const icu::StringPiece source(text.data(), static_cast<std::int32_t>(text.size()));
  icu::CaseMap::utf8ToLower("", 0, source, sink, nullptr, status);
  if (U_FAILURE(status)) {
    // Only an allocation failure gets here.
    std::fprintf(stderr, "to_lower: ICU case mapping failed: %s\n", u_errorName(status));
    std::abort();
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const Decoded d = decode_at(text, i);
    if (d.c < 0) {
      return false;
    }
    i = d.next;
  }
  return true;
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp > kMaxCodePoint || (cp >= kSurrogateFirst && cp < kSurrogateEnd)) {
    cp = kReplacementCharacter;
  }
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}


}  // namespace corvane::common
