#include <array>

#include "config/config.h"

namespace corvane::config {
namespace {

struct Rgba {
  std::uint8_t r, g, b, a;
};

constexpr Rgba kTile = {0x09, 0x0B, 0x0D, 0xFF};   // near-black
constexpr Rgba kPaper = {0xF3, 0xF0, 0xE8, 0xFF};  // paper-white
constexpr Rgba kFocus = {0x75, 0x57, 0xE8, 0xFF};  // violet
constexpr Rgba kClear = {0, 0, 0, 0};

// The rounded corners: 3, 2 and 1 transparent pixels on the outer three rows
// of each corner (24 pixels in all).
constexpr bool in_corner(int x, int y) {
  int cx = x < kIconSize / 2 ? x : kIconSize - 1 - x;
  int cy = y < kIconSize / 2 ? y : kIconSize - 1 - y;
  return cx + cy < 3;
}

// A paper-white square frame (8..23) with a notch cut into its upper right
// edge, and a 4 by 4 violet focus point in the centre.
constexpr Rgba pixel(int x, int y) {
  if (in_corner(x, y)) {
    return kClear;
  }
  if (x >= 14 && x <= 17 && y >= 14 && y <= 17) {
    return kFocus;
  }
  bool in_outer = x >= 8 && x <= 23 && y >= 8 && y <= 23;
  bool in_inner = x >= 11 && x <= 20 && y >= 11 && y <= 20;
  bool in_notch = x >= 18 && y <= 13;
  if (in_outer && !in_inner && !in_notch) {
    return kPaper;
  }
  return kTile;
}

constexpr std::array<std::uint8_t, kIconBytes> make_icon() {
  std::array<std::uint8_t, kIconBytes> out{};
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      Rgba p = pixel(x, y);
      std::size_t i = static_cast<std::size_t>((y * kIconSize + x) * 4);
      out[i] = p.r;
      out[i + 1] = p.g;
      out[i + 2] = p.b;
      out[i + 3] = p.a;
    }
  }
  return out;
}

constexpr std::array<std::uint8_t, kIconBytes> kIcon = make_icon();

}  // namespace

std::span<const std::uint8_t, kIconBytes> default_window_icon() { return kIcon; }

}  // namespace corvane::config
