// Strict Base64 with the standard alphabet ("+" and "/") and canonical "="
// padding, as carried in command arguments and answers. No white space or line
// breaks are accepted.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::common {

// Encodes with the standard alphabet and "=" padding. Never fails.
std::string base64_encode(std::span<const unsigned char> bytes);
std::string base64_encode(std::string_view bytes);

// Decodes canonical Base64. On failure answers one of the texts
//   "Invalid symbol {byte}, offset {offset}."      a byte outside the alphabet,
//                                                  or a misplaced "=" (61)
//   "Invalid input length: {n}"                    a final group of one symbol
//   "Invalid padding"                              missing or excess "="
//   "Invalid last symbol {byte}, offset {offset}." the last symbol carries bits
//                                                  the output does not use
// with bytes as decimal values and offsets counted in bytes from 0.
// The empty text decodes to no bytes.
std::expected<std::vector<unsigned char>, std::string> base64_decode(std::string_view text);

}  // namespace corvane::common
