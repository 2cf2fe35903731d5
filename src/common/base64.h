// Strict Base64 with the standard alphabet ("+" and "/") and canonical "="
// padding, as carried in command arguments and answers. No white space or line
// breaks are accepted.
#pragma once

#include <expected>
#include <functional>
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

// The number of bytes a text decodes to when it decodes (for one that does
// not, a number that means nothing).
std::size_t base64_decoded_size(std::string_view text);

// Decodes as base64_decode, handing the bytes to `sink` in order, in pieces of
// at most `piece` bytes (3 when `piece` is smaller), for texts too large to
// hold decoded at once. `sink`
// answers false to stop (then the answer is success). Errors are found in the
// same order, with the same texts; pieces handed before an error stay handed.
using PieceSink = std::function<bool(std::span<const unsigned char>)>;
std::expected<void, std::string> base64_decode_pieces(std::string_view text, std::size_t piece,
                                                      const PieceSink& sink);

}  // namespace corvane::common
