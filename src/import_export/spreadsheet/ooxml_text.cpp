/*
 * Converts strings found in OOXML spreadsheet parts into plain values: escaped text into UTF-8,
 * cell references into zero-based positions, and error codes into CellError. The functions are
 * independent and keep no state; the two parsers report unrecognised input as an empty optional.
 */
#include "import_export/spreadsheet/ooxml_text.h"

#include <array>
#include <utility>

#include "common/text.h"

namespace corvane::import_export::spreadsheet {

namespace {

constexpr std::size_t kEscapeLength = 7;  // _xHHHH_
constexpr std::size_t kHexDigits = 4;
constexpr std::uint32_t kHexBase = 16;
constexpr std::uint32_t kLettersInColumn = 26;
constexpr std::size_t kMaxReferenceDigits = 12;
constexpr std::uint64_t kDecimalBase = 10;
constexpr std::uint32_t kHighSurrogateFirst = 0xD800;
constexpr std::uint32_t kLowSurrogateFirst = 0xDC00;
constexpr std::uint32_t kSurrogateEnd = 0xE000;
constexpr std::uint32_t kSurrogateBits = 10;
constexpr std::uint32_t kSupplementaryFirst = 0x10000;

// The unit of an escape at `at`, if one stands there.
std::optional<std::uint32_t> escape_at(std::string_view text, std::size_t at) {
  // Requires `at` <= text.size(), or the subtraction would wrap. The length test comes first
  // because the later ones index up to six characters ahead.
  if (text.size() - at < kEscapeLength || text[at] != '_' || text[at + 1] != 'x' ||
      text[at + kEscapeLength - 1] != '_') {
    return std::nullopt;
  }
  std::uint32_t unit = 0;
  for (std::size_t i = 0; i < kHexDigits; ++i) {
    const int digit = common::hex_digit_value(text[at + 2 + i]);
    if (digit < 0) {
      return std::nullopt;
    }
    unit = unit * kHexBase + static_cast<std::uint32_t>(digit);
  }
  return unit;
}

}  // namespace

// Makes one pass and never rescans its output, so "_x005F_x0041_" becomes the literal "_x0041_"
// and not "A".
void decode_ooxml_escapes(std::string& text) {
  if (text.find("_x") == std::string::npos) {
    return;
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto unit = escape_at(text, i);
    if (!unit) {
      out.push_back(text[i++]);
      continue;
    }
    i += kEscapeLength;
    std::uint32_t cp = *unit;
    if (cp >= kHighSurrogateFirst && cp < kLowSurrogateFirst) {
      const auto low = i < text.size() ? escape_at(text, i) : std::nullopt;
      if (low && *low >= kLowSurrogateFirst && *low < kSurrogateEnd) {
        // "_xD83D__xDE00_" gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate
        // without a low one after it is passed on alone.
        cp = kSupplementaryFirst + ((cp - kHighSurrogateFirst) << kSurrogateBits) + (*low - kLowSurrogateFirst);
        i += kEscapeLength;
      }
    }
    common::append_utf8(out, cp);
  }
  text = std::move(out);
}

// "AB12" has column 1 * 26 + 2 = 28 and row 12, giving the position row 11, column 27. Lowercase
// letters and "$" are rejected.
std::optional<CellPosition> parse_cell_reference(std::string_view reference) {
  std::size_t i = 0;
  std::uint64_t column = 0;
  while (i < reference.size() && reference[i] >= 'A' && reference[i] <= 'Z') {
    // Twelve letters, like twelve digits below, still fit in 64 bits, so neither sum can overflow.
    // Sheet size is not checked here.
    if (i >= kMaxReferenceDigits) {
      return std::nullopt;
    }
    column = column * kLettersInColumn + static_cast<std::uint64_t>(reference[i] - 'A' + 1);
    ++i;
  }
  if (i == 0 || i == reference.size()) {
    return std::nullopt;
  }
  std::uint64_t row = 0;
  const std::size_t digits_at = i;
  for (; i < reference.size(); ++i) {
    if (reference[i] < '0' || reference[i] > '9' || i - digits_at >= kMaxReferenceDigits) {
      return std::nullopt;
    }
    row = row * kDecimalBase + static_cast<std::uint64_t>(reference[i] - '0');
  }
  // Rows are written from 1; a zero would wrap in the subtraction below. The column is at least 1
  // because a letter was required.
  if (row == 0) {
    return std::nullopt;
  }
  return CellPosition{row - 1, column - 1};
}

// Matches the whole text exactly, including case.
std::optional<CellError> cell_error_of_text(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, CellError>, 8> kCodes = {{
      {"#DIV/0!", CellError::Div0},
      {"#N/A", CellError::NA},
      {"#NAME?", CellError::Name},
      {"#NULL!", CellError::Null},
      {"#NUM!", CellError::Num},
      {"#REF!", CellError::Ref},
      {"#VALUE!", CellError::Value},
      {"#DATA!", CellError::Data},
  }};
  for (const auto& [code, error] : kCodes) {
    if (code == text) {
      return error;
    }
  }
  return std::nullopt;
}

}  // namespace corvane::import_export::spreadsheet
