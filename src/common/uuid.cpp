/*
 * Makes random version-4 UUIDs and converts UUIDs between sixteen raw bytes and text. The parser
 * chooses the accepted form by text length alone, strips braces or the URN prefix, and passes the
 * remaining digits to one shared reader together with their offset in the caller's text, so that
 * error messages point into the original input. Generation fills the bytes from the kernel and
 * then overwrites the version and variant bits. The canonical check works on its own, because the
 * parser also accepts upper-case digits and the other forms.
 */
#include "common/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "common/text.h"

namespace corvane::common {

namespace {

constexpr std::size_t kSimpleLength = 32;
constexpr std::size_t kHyphenatedLength = 36;
constexpr std::size_t kBracedLength = 38;
constexpr std::size_t kUrnLength = 45;
constexpr std::string_view kUrnPrefix = "urn:uuid:";
constexpr std::array<std::size_t, 4> kHyphenAt = {8, 13, 18, 23};

bool is_hyphen_position(std::size_t i) {
  return i == kHyphenAt[0] || i == kHyphenAt[1] || i == kHyphenAt[2] || i == kHyphenAt[3];
}

// A byte as it should appear in a message: printable ASCII as itself, anything
// else (control bytes, pieces of multi-byte characters) by its value.
std::string describe_byte(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b >= 0x20 && b < 0x7f) {
    return fmt::format("`{}`", c);
  }
  return fmt::format("byte 0x{:02x}", b);
}

std::string invalid_character(char c, std::size_t offset) {
  return fmt::format(
      "invalid character in UUID: expected a hexadecimal digit, found {} at offset {}",
      describe_byte(c), offset);
}

// Reads 32 digits from `digits`, skipping hyphens at the canonical positions
// when `hyphenated`. `base` is the offset of `digits` in the caller's text.
std::expected<Uuid, std::string> read_digits(std::string_view digits, bool hyphenated,
                                             std::size_t base) {
  Uuid out;
  // Counts digits and not hyphens, so it addresses the output: digit 0 is the high half of byte 0,
  // digit 1 its low half. Callers pass 32 plain characters or 36 with four hyphens, so it stops at
  // 32 and stays within the 16 bytes.
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const char c = digits[i];
    if (hyphenated && is_hyphen_position(i)) {
      if (c != '-') {
        return std::unexpected(fmt::format(
            "invalid UUID group layout: expected `-` at offset {}, found {}", base + i,
            describe_byte(c)));
      }
      continue;
    }
    const int v = common::hex_digit_value(c);
    if (v < 0) {
      return std::unexpected(invalid_character(c, base + i));
    }
    // The byte starts at zero, so OR can join the halves: "3f" gives 0x30 first, then 0x30 | 0x0f
    // = 0x3f.
    const int shifted = nibble % 2 == 0 ? v << 4 : v;
    out.bytes[nibble / 2] = static_cast<unsigned char>(out.bytes[nibble / 2] | shifted);
    ++nibble;
  }
  return out;
}

}  // namespace

std::string Uuid::to_string() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(kHyphenatedLength);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A hyphen goes before bytes 4, 6, 8 and 10, which puts it at text positions 8, 13, 18 and 23.
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      out += '-';
    }
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0f];
  }
  return out;
}

void fill_random(std::span<unsigned char> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    // The kernel may deliver fewer bytes than asked for, so each pass requests only the part still
    // unfilled. An interrupted call has written nothing and is simply repeated.
    const ssize_t n = getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      std::fprintf(stderr, "random: getrandom failed (os error %d)\n", errno);
      std::abort();
    }
    filled += static_cast<std::size_t>(n);
  }
}

Uuid new_uuid_v4() {
  Uuid id;
  fill_random(id.bytes);
  // Only the high half changes: 0xab becomes 0x4b, so the text has "4" at position 14.
  id.bytes[6] = static_cast<unsigned char>((id.bytes[6] & 0x0f) | 0x40);  // version 4
  id.bytes[8] = static_cast<unsigned char>((id.bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return id;
}

std::string new_uuid_v4_text() { return new_uuid_v4().to_string(); }

std::expected<Uuid, std::string> parse_uuid(std::string_view text) {
  switch (text.size()) {
    case kSimpleLength:
      return read_digits(text, false, 0);
    case kHyphenatedLength:
      return read_digits(text, true, 0);
    case kBracedLength:
      if (text.front() != '{' || text.back() != '}') {
        return std::unexpected(std::string(
            "invalid UUID: a 38-character UUID must be the hyphenated form in braces"));
      }
      // Base 1 accounts for the opening brace in reported offsets.
      return read_digits(text.substr(1, kHyphenatedLength), true, 1);
    case kUrnLength:
      if (!text.starts_with(kUrnPrefix)) {
        return std::unexpected(std::string(
            "invalid UUID: a 45-character UUID must be the hyphenated form after `urn:uuid:`"));
      }
      return read_digits(text.substr(kUrnPrefix.size()), true, kUrnPrefix.size());
    default:
      return std::unexpected(fmt::format(
          "invalid UUID length: expected 32, 36, 38 or 45 characters, found {}", text.size()));
  }
}

bool is_canonical_uuid_text(std::string_view text) {
  if (text.size() != kHyphenatedLength) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (is_hyphen_position(i)) {
      if (c != '-') {
        return false;
      }
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

}  // namespace corvane::common
