#include "import_export/spreadsheet/cell_values.h"

#include <bit>
#include <cmath>

#include "common/text.h"

namespace corvane::import_export::spreadsheet {

namespace {

constexpr std::uint32_t kRkDividedBy100 = 0x1;
constexpr std::uint32_t kRkInteger = 0x2;
constexpr std::uint32_t kRkValueMask = 0xFFFF'FFFCu;
constexpr int kRkIntegerShift = 2;
constexpr int kHighWordShift = 32;
constexpr double kRkDivisor = 100.0;

constexpr std::uint32_t kHighSurrogateFirst = 0xD800;
constexpr std::uint32_t kLowSurrogateFirst = 0xDC00;
constexpr std::uint32_t kSurrogateEnd = 0xE000;
constexpr std::uint32_t kSurrogateBits = 10;
constexpr std::uint32_t kSupplementaryFirst = 0x10000;
constexpr std::uint32_t kFirstNonAscii = 0x80;

}  // namespace

std::expected<Cell, SpreadsheetError> finite_number(double value) {
  if (!std::isfinite(value)) {
    return std::unexpected(SpreadsheetError{kNotFiniteText});
  }
  return Cell(value);
}

Cell rk_number(std::uint32_t rk) {
  const bool divided = (rk & kRkDividedBy100) != 0;
  if ((rk & kRkInteger) != 0) {
    const std::int32_t whole = std::bit_cast<std::int32_t>(rk & kRkValueMask) >> kRkIntegerShift;
    if (!divided) {
      return Cell(std::int64_t{whole});
    }
    return Cell(static_cast<double>(whole) / kRkDivisor);
  }
  const double value = std::bit_cast<double>(static_cast<std::uint64_t>(rk & kRkValueMask) << kHighWordShift);
  return Cell(divided ? value / kRkDivisor : value);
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
  const std::size_t units = bytes.size() / 2;
  const auto unit = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2 * i])) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8);
  };
  out.reserve(out.size() + units);
  for (std::size_t i = 0; i < units; ++i) {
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
      i = run - 1;
      continue;
    }
    const std::uint32_t u = unit(i);
    if (u >= kHighSurrogateFirst && u < kLowSurrogateFirst && i + 1 < units) {
      const std::uint32_t next = unit(i + 1);
      if (next >= kLowSurrogateFirst && next < kSurrogateEnd) {
        common::append_utf8(out, kSupplementaryFirst + ((u - kHighSurrogateFirst) << kSurrogateBits) +
                             (next - kLowSurrogateFirst));
        ++i;
        continue;
      }
    }
    common::append_utf8(out, u);
  }
}

}  // namespace corvane::import_export::spreadsheet
