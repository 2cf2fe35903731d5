// Workbook files for the reader tests, written from their documented
// layouts: ZIP archives through libzip holding XML text (XLSX, ODS) or
// binary records (XLSB) assembled here. Nothing is shared with the readers.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvane::import_export::testing {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// The bytes of a ZIP archive holding `entries` in order ("mimetype" stored
// uncompressed, the others deflated).
std::string zip_bytes(const ZipEntries& entries);

// The parts of an XLSX package of one sheet, S, except the worksheet itself,
// which belongs at "xl/worksheets/sheet1.xml".
ZipEntries xlsx_frame();

// The bytes of an XLSX package whose only worksheet inflates to `prefix`,
// `filler_bytes` spaces and `suffix`; the filler is made as the archive is
// written, never held in memory.
std::string xlsx_with_generated_sheet(const std::string& prefix, std::uint64_t filler_bytes,
                                      const std::string& suffix);

// An XLSX package: one worksheet per (name, sheet XML) and the shared
// strings part (the <sst> element's content; none when empty).
std::string xlsx_bytes(const std::vector<std::pair<std::string, std::string>>& sheets,
                       const std::string& shared_strings_items = "");
// A worksheet part holding `rows` (the <sheetData> content).
std::string xlsx_sheet(const std::string& rows);

// An ODS package whose content.xml holds `tables` (the <office:spreadsheet> content).
std::string ods_bytes(const std::string& tables);
std::string ods_content(const std::string& tables);

// XLSB records: a type and payload written with 7-bit type and length fields.
std::string xlsb_record(std::uint32_t type, const std::string& payload = "");
std::string le32(std::uint32_t value);
std::string le64_double(double value);
// An XLWideString: 32-bit count of UTF-16 units, then the units.
std::string wide(const std::u16string& text);
// A cell record: column, style, then the value bytes.
std::string xlsb_cell(std::uint32_t type, std::uint32_t column, const std::string& value);
// An XLSB package of one worksheet (`sheet_records` between the sheet-data
// records) and the shared strings given.
std::string xlsb_bytes(const std::string& sheet_records, const std::vector<std::u16string>& shared_strings,
                       const std::string& sheet_name = "Data");

// The sample table each format holds: a header and fifteen data rows
// (text, non-ASCII, multi-line, integer, decimal, 1E+21, -1E-7, date, time,
// boolean, #DIV/0!, #N/A, a cached string result, a blank row, 1.0).
std::string sample_xlsx();
std::string sample_ods();
std::string sample_xlsb();

}  // namespace corvane::import_export::testing
