// The XLS reader: a legacy binary workbook, BIFF8 (the "Workbook" stream) or
// BIFF5 (the "Book" stream) records inside a compound file.
//
// Sheets are the workbook's worksheets in their BoundSheet order (chart,
// macro and module sheets are left out). A cell is used when it holds a value
// (text, a number, a boolean, an error, a formula's cached result); blank
// cells, however formatted, are not. Numbers in a cell whose format shows a
// date or time are date serials. BIFF5 text is read in the workbook's code
// page.
//
// Errors (texts reach the user unchanged): the file's own read errors, "not a
// compound file", "workbook stream not found", "damaged compound file: …",
// "workbook is encrypted", "unsupported XLS version", "damaged workbook: …",
// "unsupported code page {n}", "number is not finite", "sheet not found:
// {name}". A range is built by RangeBuilder within the caller's limits, so
// what a file declares (dimensions, string counts, record lengths) never
// sizes an allocation.
#pragma once

#include <filesystem>
#include <string>

#include "import_export/spreadsheet/spreadsheet_reader.h"

namespace corvane::import_export::spreadsheet {

// The largest XLS file read, the tabular reader's own cap.
inline constexpr std::uint64_t kMaxXlsFileBytes = 52428800;

inline constexpr const char* kXlsTooLargeText = "file too large (max 50 MB)";
inline constexpr const char* kEncryptedWorkbookText = "workbook is encrypted";
inline constexpr const char* kUnsupportedXlsText = "unsupported XLS version";

// Opens the XLS file at `path`: reads it whole (at most kMaxXlsFileBytes),
// takes its workbook stream and reads the workbook-wide records (sheets,
// shared strings, formats). The workbook owns what it keeps, and shares its
// stream with the ranges whose text views the shared strings there; the file
// is not held open. Any thread.
OpenResult open_xls(const std::filesystem::path& path);

// The same for a file already in memory (copied as needed).
OpenResult open_xls_bytes(std::string_view file);

}  // namespace corvane::import_export::spreadsheet
