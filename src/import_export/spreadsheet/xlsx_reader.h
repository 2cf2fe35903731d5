// The XLSX reader: the workbook part found through the package
// relationships, its worksheets in workbook order, shared strings (rich runs
// joined, phonetic runs left out) and cells of types n, s, str, inlineStr, b,
// e and d. Cells without a reference follow the previous one; "_xHHHH_"
// escapes in text are decoded.
#pragma once

#include <filesystem>

#include "import_export/spreadsheet/spreadsheet_reader.h"

namespace corvane::import_export::spreadsheet {

OpenResult open_xlsx(const std::filesystem::path& path);

}  // namespace corvane::import_export::spreadsheet
