// The format readers built into the program. A reader added to this folder is
// listed here; open_workbook does the rest.
#include "import_export/spreadsheet/spreadsheet_reader.h"

namespace corvane::import_export::spreadsheet {

std::span<const FormatReader> registered_readers() { return {}; }

}  // namespace corvane::import_export::spreadsheet
