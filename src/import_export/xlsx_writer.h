// One-sheet XLSX workbooks built from a header row and data rows of text, and
// the body of `write_xlsx`. The writer streams rows to temporary files in the
// `exports` folder (constant-memory mode), so memory stays flat whatever the
// row count.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.h"
#include "common/json.h"

namespace corvane::import_export {

inline constexpr std::size_t kMaxWorkbookColumns = 200;
inline constexpr std::size_t kMaxWorkbookRows = 50000;
// The widest column a workbook may have, in characters.
inline constexpr double kMaxColumnWidth = 255;

inline constexpr const char* kInvalidDimensionsText = "invalid spreadsheet dimensions";
inline constexpr const char* kWorkbookSheetName = "Finance";

using SheetRow = std::vector<std::string>;

// The `rows` argument: an array of arrays of strings.
struct SheetRows {
  std::vector<SheetRow> rows;
  // Errors: the JSON reader's "invalid type: ..., expected a sequence" for a
  // non-array, or the mismatch of the first element that is not a string.
  static std::expected<SheetRows, json::Error> from_json(const json::Value& v);
};

// An error of the XLSX writer; its text is the writer's own message, e.g.
// "String exceeds Excel's limit of 32,767 characters.".
struct XlsxError {
  std::string message;
  std::string to_string() const { return message; }
};

// Whether a header names a numeric column: its ASCII lower-case form is
// exactly "hours", "amount", "cost_rate" or "billable_rate".
bool is_numeric_header(std::string_view header);

// The width, in characters, a column gets for its longest cell text: the text's
// display width (East Asian wide and full-width characters count two) plus a
// margin, at most kMaxColumnWidth.
double column_width(std::size_t display_chars);

// The display width of UTF-8 text (see column_width); ill-formed bytes count one.
std::size_t display_width(std::string_view text);

// Writes the workbook at `path`, replacing any file there: the sheet
// "Finance", the headers as text in the first row, then each row's first
// headers.size() cells; a cell under a numeric header whose whole text is a
// finite decimal number is a number, every other cell is text. Column widths
// fit the longest text of each column. Temporary files go to `temp_dir`. On
// any writer error nothing is written and the workbook's resources are
// released. REQUIRES: 1 to 200 headers, at most 50,000 rows, `path` without
// NUL bytes.
std::expected<void, XlsxError> write_workbook(const std::filesystem::path& path,
                                              const std::filesystem::path& temp_dir,
                                              const std::vector<std::string>& headers,
                                              const std::vector<SheetRow>& rows);

// The command body: checks the dimensions ("invalid spreadsheet dimensions",
// nothing written), names the file by the workbook rule inside `exports`
// (created), refuses a name holding NUL with the OS text for EINVAL, writes
// it, and answers its path as text. Errors: the resolver's text, OS texts, the
// writer's texts.
std::expected<std::string, std::string> write_xlsx(const app::AppHandle& app, std::string_view filename,
                                                   const std::vector<std::string>& headers,
                                                   const std::vector<SheetRow>& rows);

}  // namespace corvane::import_export
