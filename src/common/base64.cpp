#include "common/base64.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// One table per position of a four-symbol group, holding that symbol's bits
// already shifted to where the group's three bytes take them: a group
// decodes to the OR of four lookups, its bytes in order from the lowest.
// A byte outside the alphabet sets bit 24, which no symbol sets.
constexpr std::uint32_t kBadGroup = 0x01000000;
using GroupTable = std::array<std::uint32_t, 256>;

constexpr std::array<GroupTable, 4> make_group_tables() {
  std::array<GroupTable, 4> tables{};
  for (auto& table : tables) {
    table.fill(kBadGroup);
  }
  for (std::uint32_t v = 0; v < 64; ++v) {
    const auto c = static_cast<unsigned char>(kAlphabet[v]);
    tables[0][c] = v << 2;
    tables[1][c] = (v >> 4) | ((v & 0x0f) << 12);
    tables[2][c] = ((v >> 2) << 8) | ((v & 0x03) << 22);
    tables[3][c] = v << 16;
  }
  return tables;
}

constexpr std::array<GroupTable, 4> kGroup = make_group_tables();

#if defined(__x86_64__)
// Decodes 16 symbols at a time into 12 bytes while every symbol is in the
// alphabet; answers how many input bytes it took (a multiple of 16, at most
// `len`). A block holding any other byte stops it, and the group-wise loop
// takes over from there and finds the exact offset.
//
// Validity: the high and the low nibble of each byte index two tables whose
// entries share a set bit exactly when the byte is outside the alphabet.
// Value: each byte plus an offset chosen by its high nibble ("/" moved one
// entry down); then pairs and pairs of pairs are merged into 24-bit groups and
// their three bytes put in order.
__attribute__((target("ssse3"))) std::size_t decode_blocks_ssse3(const unsigned char* in, std::size_t len,
                                                                unsigned char* out) {
  const __m128i lo_table =
      _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m128i hi_table =
      _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m128i shifts = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i nibble = _mm_set1_epi8(0x0f);
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i pair_weights = _mm_set1_epi32(0x01400140);
  const __m128i quad_weights = _mm_set1_epi32(0x00011000);
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  constexpr std::size_t kBlock = 16;
  constexpr std::size_t kBlockOut = 12;
  std::size_t done = 0;
  for (; done + kBlock <= len; done += kBlock) {
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
    const __m128i hi = _mm_and_si128(_mm_srli_epi32(text, 4), nibble);
    const __m128i lo = _mm_and_si128(text, nibble);
    const __m128i bad = _mm_and_si128(_mm_shuffle_epi8(lo_table, lo), _mm_shuffle_epi8(hi_table, hi));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) != 0xffff) {
      break;
    }
    const __m128i shift = _mm_shuffle_epi8(shifts, _mm_add_epi8(_mm_cmpeq_epi8(text, slash), hi));
    const __m128i values = _mm_add_epi8(text, shift);
    const __m128i groups = _mm_madd_epi16(_mm_maddubs_epi16(values, pair_weights), quad_weights);
    alignas(16) unsigned char bytes[kBlock];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), _mm_shuffle_epi8(groups, order));
    std::memcpy(out + done / 4 * 3, bytes, kBlockOut);
  }
  return done;
}

bool has_ssse3() {
  static const bool supported = __builtin_cpu_supports("ssse3");
  return supported;
}
#endif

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
namespace {

// The full groups of a text, and its last group, which may hold padding: a
// length that is a multiple of four keeps its last quad out of the body.
struct Layout {
  std::size_t body_len = 0;
};

// A 4n+1 text is refused first at its stray last byte when that byte is no
// symbol, before any earlier byte is looked at.
std::expected<Layout, std::string> lay_out(const unsigned char* in, std::size_t len) {
  const std::size_t rem = len % 4;
  if (rem == 1 && in[len - 1] != kPad && kDecode[in[len - 1]] == kNotASymbol) {
    return std::unexpected(invalid_symbol(in[len - 1], len - 1));
  }
  return Layout{rem != 0 ? len - rem : (len >= 4 ? len - 4 : 0)};
}

// Decodes the full groups in [from, to) of `in` (offsets of the whole text,
// multiples of four) into `out`, three bytes per group.
std::expected<void, std::string> decode_body(const unsigned char* in, std::size_t from, std::size_t to,
                                             unsigned char* out) {
  std::size_t q = from;
#if defined(__x86_64__)
  if (has_ssse3()) {
    q += decode_blocks_ssse3(in + from, to - from, out);
  }
#endif
  unsigned char* dst = out + (q - from) / 4 * 3;
  for (; q < to; q += 4) {
    const std::uint32_t n = kGroup[0][in[q]] | kGroup[1][in[q + 1]] | kGroup[2][in[q + 2]] | kGroup[3][in[q + 3]];
    if ((n & kBadGroup) != 0) {
      std::size_t k = 0;
      while (kDecode[in[q + k]] != kNotASymbol) {
        ++k;
      }
      return std::unexpected(invalid_symbol(in[q + k], q + k));
    }
    dst[0] = static_cast<unsigned char>(n);
    dst[1] = static_cast<unsigned char>(n >> 8);
    dst[2] = static_cast<unsigned char>(n >> 16);
    dst += 3;
  }
  return {};
}

// The last group, from `body_len` to the end: up to three bytes.
struct Tail {
  std::array<unsigned char, 3> bytes{};
  std::size_t size = 0;
};

std::expected<Tail, std::string> decode_tail(const unsigned char* in, std::size_t len, std::size_t body_len) {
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
  Tail tail;
  for (std::size_t k = 0; k + 1 < symbols; ++k) {
    tail.bytes[tail.size++] = static_cast<unsigned char>(n >> (16 - 8 * k));
  }
  return tail;
}

}  // namespace

std::expected<std::vector<unsigned char>, std::string> base64_decode(std::string_view text) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t len = text.size();
  auto layout = lay_out(in, len);
  if (!layout) {
    return std::unexpected(std::move(layout.error()));
  }
  std::vector<unsigned char> out;
  out.reserve(len / 4 * 3 + 3);
  // The full groups are written in place: images of many megabytes pass here.
  out.resize(layout->body_len / 4 * 3);
  if (auto body = decode_body(in, 0, layout->body_len, out.data()); !body) {
    return std::unexpected(std::move(body.error()));
  }
  auto tail = decode_tail(in, len, layout->body_len);
  if (!tail) {
    return std::unexpected(std::move(tail.error()));
  }
  out.insert(out.end(), tail->bytes.begin(), tail->bytes.begin() + static_cast<std::ptrdiff_t>(tail->size));
  return out;
}

std::size_t base64_decoded_size(std::string_view text) {
  constexpr std::size_t kGroupBytes = 3;
  const std::size_t full = text.size() / 4 * kGroupBytes;
  switch (text.size() % 4) {
    case 2:
      return full + 1;
    case 3:
      return full + 2;
    case 0: {
      std::size_t pads = 0;
      while (pads < 2 && pads < text.size() && text[text.size() - 1 - pads] == kPad) {
        ++pads;
      }
      return full - pads;
    }
    default:
      return full;
  }
}

std::expected<void, std::string> base64_decode_pieces(std::string_view text, std::size_t piece,
                                                      const PieceSink& sink) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t len = text.size();
  auto layout = lay_out(in, len);
  if (!layout) {
    return std::unexpected(std::move(layout.error()));
  }
  constexpr std::size_t kGroupBytes = 3;
  const std::size_t groups_per_piece = std::max<std::size_t>(piece / kGroupBytes, 1);
  std::vector<unsigned char> buffer(std::min(groups_per_piece, layout->body_len / 4) * kGroupBytes);
  for (std::size_t from = 0; from < layout->body_len;) {
    const std::size_t to = std::min(layout->body_len, from + groups_per_piece * 4);
    if (auto body = decode_body(in, from, to, buffer.data()); !body) {
      return body;
    }
    if (!sink(std::span<const unsigned char>(buffer.data(), (to - from) / 4 * kGroupBytes))) {
      return {};
    }
    from = to;
  }
  auto tail = decode_tail(in, len, layout->body_len);
  if (!tail) {
    return std::unexpected(std::move(tail.error()));
  }
  if (tail->size > 0) {
    sink(std::span<const unsigned char>(tail->bytes.data(), tail->size));
  }
  return {};
}

}  // namespace corvane::common
