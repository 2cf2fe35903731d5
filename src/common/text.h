// Text rules shared by every subsystem: trimming by the Unicode White_Space
// property, full Unicode lower-casing, and ASCII-only case folding.
//
// Input is UTF-8. Text from outside (files, agents, peers) need not be well
// formed: a byte that does not begin a well-formed sequence counts as one
// character that is not white space and is copied through unchanged, so none
// of these fail and none cuts a well-formed sequence apart.
#pragma once

#include <cstdint>

#include <string>
#include <string_view>

namespace corvane::common {

// Whether the code point has the Unicode White_Space property: U+0009..U+000D,
// U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000.
bool is_white_space(char32_t c);

// The text without White_Space characters at its start, end, or both. The
// result views the argument's characters.
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);

// The full Unicode lower-case mapping of the whole text (ICU, root locale, so
// no language-specific rules): one character may become several ("İ" gives
// "i̇"), and a capital sigma at the end of a word becomes a final sigma
// ("ΣΑΣ" gives "σας"). Any thread. REQUIRES: text shorter than 2 GiB.
std::string to_lower(std::string_view text);

// ASCII letters A-Z and a-z changed; every other byte kept.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

// Whether `text` is well-formed UTF-8 (no surrogates, no overlong forms,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Appends the code point `cp` as UTF-8; a surrogate or a value past
// U+10FFFF becomes U+FFFD.
void append_utf8(std::string& out, std::uint32_t cp);

// The value of one hexadecimal digit (either case), or -1.
int hex_digit_value(char c);

}  // namespace corvane::common
