// Text and numbers as the OOXML spreadsheet parts write them, shared by the
// XLSX reader and its tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "import_export/spreadsheet/spreadsheet_reader.h"

namespace corvane::import_export::spreadsheet {

// Decodes "_xHHHH_" escapes (UTF-16 units, pairs joined) in place.
void decode_ooxml_escapes(std::string& text);

// A cell reference such as "B12" as 0-based (row, column); nothing when malformed.
struct CellPosition {
  std::uint64_t row = 0;
  std::uint64_t column = 0;
};
std::optional<CellPosition> parse_cell_reference(std::string_view reference);

// The error value written as text ("#N/A", …), if it is one.
std::optional<CellError> cell_error_of_text(std::string_view text);

}  // namespace corvane::import_export::spreadsheet
