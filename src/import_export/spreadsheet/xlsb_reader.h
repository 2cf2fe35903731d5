// The XLSB reader: the workbook part found through the package
// relationships, its sheet names and relationship ids from the workbook
// records (worksheets only), the shared-string table, and the sheet's cell
// and formula-result records, RK numbers included.
#pragma once

#include <filesystem>

#include "import_export/spreadsheet/spreadsheet_reader.h"

namespace corvane::import_export::spreadsheet {

inline constexpr const char* kNotXlsbText = "not an XLSB workbook";

OpenResult open_xlsb(const std::filesystem::path& path);

}  // namespace corvane::import_export::spreadsheet
