#include "common/base64.h"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace corvane::common {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned char kPad = '=';
constexpr int kNotASymbol = -1;

constexpr std::array<int, 256> make_decode_table() {
  std::array<int, 256> table{};
  table.fill(kNotASymbol);
  for (int i = 0; i < 64; ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = i;
  }
  return table;
}

constexpr std::array<int, 256> kDecode = make_decode_table();

std::string invalid_symbol(unsigned char byte, std::size_t offset) {
  return fmt::format("Invalid symbol {}, offset {}.", byte, offset);
}

}  // namespace

std::string base64_encode(std::span<const unsigned char> bytes) {
  // Written through a pointer into a buffer of the final size: appending one
  // symbol at a time costs a capacity check per symbol.
  std::string out((bytes.size() + 2) / 3 * 4, '\0');
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    *o++ = kAlphabet[(n >> 18) & 63];
    *o++ = kAlphabet[(n >> 12) & 63];
    *o++ = kAlphabet[(n >> 6) & 63];
    *o++ = kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t n = bytes[i] << 16;
    *o++ = kAlphabet[(n >> 18) & 63];
    *o++ = kAlphabet[(n >> 12) & 63];
    *o++ = '=';
    *o++ = '=';
  } else if (rest == 2) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    *o++ = kAlphabet[(n >> 18) & 63];
    *o++ = kAlphabet[(n >> 12) & 63];
    *o++ = kAlphabet[(n >> 6) & 63];
    *o++ = '=';
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  return base64_encode(std::span(data, bytes.size()));
}

// The checks run in a fixed order so that an input with several faults always
// reports the same one: a stray last byte of a 4n+1 input, then the full groups
// before the final one, then the final group (symbols, padding placement), its
// length, its padding, and last the unused bits of its last symbol.
std::expected<std::vector<unsigned char>, std::string> base64_decode(std::string_view text) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t len = text.size();
  const std::size_t rem = len % 4;

  if (rem == 1 && in[len - 1] != kPad && kDecode[in[len - 1]] == kNotASymbol) {
    return std::unexpected(invalid_symbol(in[len - 1], len - 1));
  }

  // The last group may hold padding, so a length that is a multiple of four
  // keeps its last quad out of the body.
  const std::size_t body_len = rem != 0 ? len - rem : (len >= 4 ? len - 4 : 0);

  std::vector<unsigned char> out;
  out.reserve(len / 4 * 3 + 3);
  // The full groups are written in place: images of many megabytes pass here.
  out.resize(body_len / 4 * 3);
  unsigned char* dst = out.data();
  for (std::size_t q = 0; q < body_len; q += 4) {
    const int a = kDecode[in[q]];
    const int b = kDecode[in[q + 1]];
    const int c = kDecode[in[q + 2]];
    const int d = kDecode[in[q + 3]];
    if ((a | b | c | d) < 0) {
      std::size_t k = 0;
      while (kDecode[in[q + k]] != kNotASymbol) {
        ++k;
      }
      return std::unexpected(invalid_symbol(in[q + k], q + k));
    }
    const auto n = static_cast<std::uint32_t>((a << 18) | (b << 12) | (c << 6) | d);
    *dst++ = static_cast<unsigned char>(n >> 16);
    *dst++ = static_cast<unsigned char>(n >> 8);
    *dst++ = static_cast<unsigned char>(n);
  }

  std::array<int, 4> values{};
  std::size_t symbols = 0;
  std::size_t pads = 0;
  std::size_t first_pad = 0;
  std::size_t last_symbol = 0;
  for (std::size_t i = 0; body_len + i < len; ++i) {
    const std::size_t offset = body_len + i;
    const unsigned char c = in[offset];
    if (c == kPad) {
      if (i < 2) {
        return std::unexpected(invalid_symbol(c, offset));
      }
      if (pads == 0) {
        first_pad = offset;
      }
      ++pads;
      continue;
    }
    if (pads > 0) {
      return std::unexpected(invalid_symbol(kPad, first_pad));
    }
    const int v = kDecode[c];
    if (v == kNotASymbol) {
      return std::unexpected(invalid_symbol(c, offset));
    }
    values[symbols++] = v;
    last_symbol = offset;
  }

  if (len > 0 && symbols < 2) {
    return std::unexpected(fmt::format("Invalid input length: {}", body_len + symbols));
  }
  if ((pads + symbols) % 4 != 0) {
    return std::unexpected(std::string("Invalid padding"));
  }

  // Two symbols carry 12 bits for one byte, three carry 18 bits for two: the
  // low 4 or 2 bits of the last symbol must be zero in canonical form.
  const int unused_mask = symbols == 2 ? 0x0f : symbols == 3 ? 0x03 : 0;
  if (symbols > 0 && (values[symbols - 1] & unused_mask) != 0) {
    return std::unexpected(
        fmt::format("Invalid last symbol {}, offset {}.", in[last_symbol], last_symbol));
  }

  std::uint32_t n = 0;
  for (std::size_t k = 0; k < symbols; ++k) {
    n = (n << 6) | static_cast<std::uint32_t>(values[k]);
  }
  n <<= 6 * (4 - symbols);
  for (std::size_t k = 0; k + 1 < symbols; ++k) {
    out.push_back(static_cast<unsigned char>(n >> (16 - 8 * k)));
  }
  return out;
}

}  // namespace corvane::common
