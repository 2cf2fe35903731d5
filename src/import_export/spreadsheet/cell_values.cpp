/*
 * Converts raw spreadsheet cell data: numbers that must be finite, one-byte error codes, and
 * UTF-16LE text appended to a string as UTF-8. The functions share no state. The text conversion
 * copies the ASCII start in one step, then alternates between copying further ASCII runs and
 * decoding other units singly or as surrogate pairs.
 */
#include "import_export/spreadsheet/cell_values.h"

#include <endian.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "common/text.h"

namespace corvane::import_export::spreadsheet {

namespace {

constexpr std::uint32_t kHighSurrogateFirst = 0xD800;
constexpr std::uint32_t kLowSurrogateFirst = 0xDC00;
constexpr std::uint32_t kSurrogateEnd = 0xE000;
constexpr std::uint32_t kSurrogateBits = 10;
constexpr std::uint32_t kSupplementaryFirst = 0x10000;
constexpr std::uint32_t kFirstNonAscii = 0x80;
constexpr std::size_t kUnitsPerWord = 4;
// The bits of four little-endian UTF-16 units that are clear when all are ASCII.
constexpr std::uint64_t kNonAsciiUnits = 0xFF80'FF80'FF80'FF80u;

}  // namespace

std::expected<Cell, SpreadsheetError> finite_number(double value) {
  // NaN and both infinities are refused.
  if (!std::isfinite(value)) {
    return std::unexpected(SpreadsheetError{kNotFiniteText});
  }
  return Cell(value);
}

std::optional<CellError> cell_error_of_code(std::uint8_t code) {
  switch (code) {
    case 0x00: return CellError::Null;
    case 0x07: return CellError::Div0;
    case 0x0F: return CellError::Value;
    case 0x17: return CellError::Ref;
    case 0x1D: return CellError::Name;
    case 0x24: return CellError::Num;
    case 0x2A: return CellError::NA;
    case 0x2B: return CellError::Data;
    default: return std::nullopt;
  }
}

void append_utf16le(std::string& out, std::string_view bytes) {
  // An odd trailing byte is ignored: 5 bytes give 2 units.
  const std::size_t units = bytes.size() / 2;
  const auto unit = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2 * i])) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8);
  };
  out.reserve(out.size() + units);
  // Text is mostly ASCII: find its ASCII start four units at a time, then
  // copy it in one go.
  std::size_t i = 0;
  for (std::uint64_t word = 0; i + kUnitsPerWord <= units; i += kUnitsPerWord) {
    // memcpy avoids any alignment demand on `bytes`, and le64toh makes the mask fit on either byte
    // order. A unit 0x00E9 leaves 0x80 under the mask and stops the scan, with `i` still at the
    // start of that word; the next loop finds the exact unit.
    std::memcpy(&word, bytes.data() + 2 * i, sizeof word);
    if ((le64toh(word) & kNonAsciiUnits) != 0) {
      break;
    }
  }
  while (i < units && unit(i) < kFirstNonAscii) {
    ++i;
  }
  if (i > 0) {
    out.resize_and_overwrite(out.size() + i, [&](char* text, std::size_t size) {
      // `size` is the old length plus `i`, so this points just past the existing text, which must
      // stay untouched.
      char* to = text + size - i;
      for (std::size_t k = 0; k < i; ++k) {
        to[k] = bytes[2 * k];
      }
      return size;
    });
  }
  for (; i < units; ++i) {
    // A run of ASCII units is copied in one go.
    std::size_t run = i;
    while (run < units && unit(run) < kFirstNonAscii) {
      ++run;
    }
    if (run > i) {
      const std::size_t from = out.size();
      out.resize(from + (run - i));
      for (std::size_t k = i; k < run; ++k) {
        out[from + (k - i)] = bytes[2 * k];
      }
      // The loop's own ++i then lands on `run`, the first unit after the copied ones.
      i = run - 1;
      continue;
    }
    const std::uint32_t u = unit(i);
    // A high surrogate counts only with a low one right after it: 0xD83D 0xDE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600. The extra ++i then skips the low half.
    if (u >= kHighSurrogateFirst && u < kLowSurrogateFirst && i + 1 < units) {
      const std::uint32_t next = unit(i + 1);
      if (next >= kLowSurrogateFirst && next < kSurrogateEnd) {
        common::append_utf8(out, kSupplementaryFirst + ((u - kHighSurrogateFirst) << kSurrogateBits) +
                             (next - kLowSurrogateFirst));
        ++i;
        continue;
      }
    }
    // An unpaired surrogate also arrives here, passed on as its bare unit value.
    common::append_utf8(out, u);
  }
}

}  // namespace corvane::import_export::spreadsheet
