#include "common/utf8.h"

#include <cstdint>
#include <cstring>

namespace corvane::common {

namespace {

// The length of the valid UTF-8 sequence at the start of `s`, or the negated
// length of its maximal invalid prefix (at least 1).
int utf8_sequence(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c < 0x80) {
    return 1;
  }
  int len = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    lo = c == 0xE0 ? 0xA0 : 0x80;
    hi = c == 0xED ? 0x9F : 0xBF;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    lo = c == 0xF0 ? 0x90 : 0x80;
    hi = c == 0xF4 ? 0x8F : 0xBF;
  } else {
    return -1;
  }
  for (int i = 1; i < len; ++i) {
    if (static_cast<std::size_t>(i) >= s.size()) {
      return -i;
    }
    unsigned char min = i == 1 ? lo : 0x80;
    unsigned char max = i == 1 ? hi : 0xBF;
    if (b(static_cast<std::size_t>(i)) < min || b(static_cast<std::size_t>(i)) > max) {
      return -i;
    }
  }
  return len;
}

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

}  // namespace

// The length of the longest prefix of `bytes` that is well-formed UTF-8.
// Runs of ASCII are skipped eight bytes at a time.
std::size_t valid_utf8_prefix(std::string_view bytes) {
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  constexpr std::size_t kBlock = 64;
  std::size_t i = 0;
  while (i < bytes.size()) {
    // A plain loop over a block, which the compiler turns into vector code.
    while (i + kBlock <= bytes.size()) {
      unsigned char seen = 0;
      for (std::size_t k = 0; k < kBlock; ++k) {
        seen |= static_cast<unsigned char>(bytes[i + k]);
      }
      if ((seen & 0x80) != 0) {
        break;
      }
      i += kBlock;
    }
    if (i == bytes.size()) {
      break;
    }
    std::uint64_t word = 0;
    if (i + kWord <= bytes.size()) {
      std::memcpy(&word, bytes.data() + i, kWord);
      if ((word & kHighBits) == 0) {
        i += kWord;
        continue;
      }
    }
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const int n = utf8_sequence(bytes.substr(i));
    if (n < 0) {
      return i;
    }
    i += static_cast<std::size_t>(n);
  }
  return i;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (;;) {
    const std::size_t valid = valid_utf8_prefix(bytes);
    out.append(bytes.substr(0, valid));
    bytes.remove_prefix(valid);
    if (bytes.empty()) {
      return out;
    }
    out.append("\xEF\xBF\xBD");
    bytes.remove_prefix(static_cast<std::size_t>(-utf8_sequence(bytes)));
  }
}

bool well_formed_utf8(std::string_view bytes) { return valid_utf8_prefix(bytes) == bytes.size(); }

std::string lossy_utf8_reusing(std::string&& bytes) {
  if (well_formed_utf8(bytes)) {
    return std::move(bytes);
  }
  return lossy_utf8(std::string_view(bytes));
}

}  // namespace corvane::common
