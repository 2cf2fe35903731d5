// The format readers built into the program. A reader added to this folder is
// listed here; open_workbook does the rest.
#include <array>

#include "import_export/spreadsheet/ods_reader.h"
#include "import_export/spreadsheet/spreadsheet_reader.h"
#include "import_export/spreadsheet/xls_reader.h"
#include "import_export/spreadsheet/xlsb_reader.h"
#include "import_export/spreadsheet/xlsx_reader.h"

namespace corvane::import_export::spreadsheet {

namespace {

constexpr std::array kReaders = {
    FormatReader{Format::Xls, open_xls},
    FormatReader{Format::Xlsx, open_xlsx},
    FormatReader{Format::Xlsb, open_xlsb},
    FormatReader{Format::Ods, open_ods},
};

}  // namespace

std::span<const FormatReader> registered_readers() { return kReaders; }

}  // namespace corvane::import_export::spreadsheet
