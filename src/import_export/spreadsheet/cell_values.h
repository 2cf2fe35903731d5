// Cell values as the binary workbook formats encode them, shared by their
// readers: RK numbers, error codes, UTF-16LE text and the finite-number rule.
#pragma once

#include <bit>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "import_export/spreadsheet/spreadsheet_reader.h"

namespace corvane::import_export::spreadsheet {

inline constexpr const char* kNotFiniteText = "number is not finite";

// A double as a cell, or "number is not finite" for an infinity or NaN.
std::expected<Cell, SpreadsheetError> finite_number(double value);

// An RK number: a 30-bit integer or the top 30 bits of a double, possibly
// divided by 100. Whole integers are integer cells, the rest doubles.
inline CellValue rk_number(std::uint32_t rk) {
  constexpr std::uint32_t kDividedBy100 = 0x1;
  constexpr std::uint32_t kInteger = 0x2;
  constexpr std::uint32_t kValueMask = 0xFFFF'FFFCu;
  constexpr int kIntegerShift = 2;
  constexpr int kHighWordShift = 32;
  constexpr double kDivisor = 100.0;
  const bool divided = (rk & kDividedBy100) != 0;
  if ((rk & kInteger) != 0) {
    const std::int32_t whole = std::bit_cast<std::int32_t>(rk & kValueMask) >> kIntegerShift;
    if (!divided) {
      return CellValue::integer(whole);
    }
    return CellValue::number(static_cast<double>(whole) / kDivisor);
  }
  const double value = std::bit_cast<double>(static_cast<std::uint64_t>(rk & kValueMask) << kHighWordShift);
  return CellValue::number(divided ? value / kDivisor : value);
}

// The error value of an error code byte (0x00 #NULL!, 0x07 #DIV/0!, 0x0F
// #VALUE!, 0x17 #REF!, 0x1D #NAME?, 0x24 #NUM!, 0x2A #N/A, 0x2B #DATA!), or
// nothing for any other byte.
std::optional<CellError> cell_error_of_code(std::uint8_t code);

// Appends UTF-16LE `bytes` (an odd last byte ignored) as UTF-8; an unpaired
// surrogate becomes U+FFFD.
void append_utf16le(std::string& out, std::string_view bytes);

}  // namespace corvane::import_export::spreadsheet
