// The ODS reader: the mimetype entry checked, content.xml read once for the
// table names and the first table's cells. Repeated rows and columns are
// measured by arithmetic; a cell's paragraphs are joined by LF with spaces,
// tabs and line breaks honoured and annotations left out; dates, times and
// booleans read as stored; an error cell reads its shown text.
#pragma once

#include <filesystem>

#include "import_export/spreadsheet/spreadsheet_reader.h"

namespace corvane::import_export::spreadsheet {

inline constexpr const char* kNotOdsText = "not an ODS spreadsheet";

OpenResult open_ods(const std::filesystem::path& path);

}  // namespace corvane::import_export::spreadsheet
