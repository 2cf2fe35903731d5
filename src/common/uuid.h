// Random version-4 UUIDs and their text forms.
#pragma once

#include <array>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace corvane::common {

struct Uuid {
  std::array<unsigned char, 16> bytes{};

  // The canonical form: 36 characters, lower-case hexadecimal digits in groups
  // of 8-4-4-4-12 separated by "-".
  std::string to_string() const;

  bool operator==(const Uuid&) const = default;
};

// Fills `out` from the kernel's CSPRNG (getrandom). Never fails: if the kernel
// cannot provide random bytes, the process aborts with one stderr line rather
// than hand out predictable identifiers. Any thread.
void fill_random(std::span<unsigned char> out);

// A fresh random version-4 UUID (RFC 4122 variant). Any thread.
Uuid new_uuid_v4();
// The same in canonical text.
std::string new_uuid_v4_text();

// Reads a UUID from text. Accepted forms, hexadecimal digits in either case:
//   32 digits                                  0123456789abcdef0123456789abcdef
//   36 characters, hyphenated (canonical)      01234567-89ab-cdef-0123-456789abcdef
//   38 characters, hyphenated form in braces   {01234567-89ab-cdef-0123-456789abcdef}
//   45 characters, "urn:uuid:" + hyphenated    urn:uuid:01234567-89ab-cdef-0123-456789abcdef
// The version and variant are not checked. On failure answers an error text
// that names the fault (length, character and its position, or group layout).
std::expected<Uuid, std::string> parse_uuid(std::string_view text);

// Whether `text` is exactly the canonical form: 36 characters, lower-case
// hexadecimal digits and hyphens at 8, 13, 18 and 23 (version not checked).
bool is_canonical_uuid_text(std::string_view text);

}  // namespace corvane::common
