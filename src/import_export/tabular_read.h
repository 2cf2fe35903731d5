// Reading CSV, TSV and workbook files into a header row and data rows of
// plain text, within fixed limits, and the `preview_tabular` command body.
// Nothing here is typed or written to the database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.h"
#include "common/json.h"
#include "import_export/delimited_text.h"
#include "import_export/spreadsheet/spreadsheet_reader.h"

namespace corvane::import_export {

// The largest file read: 50 MiB, that size included.
inline constexpr std::uint64_t kMaxTabularFileBytes = 52428800;
// Data rows kept after the header; more are counted and reported as truncated.
inline constexpr std::size_t kMaxTabularRows = 10000;
// Header fields allowed by read_tabular_file.
inline constexpr std::size_t kMaxTabularColumns = 200;
// Fields a workbook table may hold: the header and every kept row at the
// largest column count the column rule allows. Only a table read without
// that rule can pass it.
inline constexpr std::size_t kMaxWorkbookFields = (kMaxTabularRows + 1) * kMaxTabularColumns;
static_assert(kMaxWorkbookFields == 2000200, "the size text below names this number");
// Text bytes of a workbook table's cells; more answer the same size text.
inline constexpr std::size_t kMaxWorkbookTextBytes = std::size_t{256} << 20;
// Rows answered by preview_tabular.
inline constexpr std::size_t kPreviewRows = 20;

inline constexpr const char* kTabularTooLargeText = "file too large (max 50 MB)";
inline constexpr const char* kTabularFormatsText =
    "supported formats: CSV, TSV, XLSX, XLS, XLSB and ODS";
inline constexpr const char* kNoHeaderText = "file has no header";
inline constexpr const char* kNoSheetsText = "workbook has no sheets";
inline constexpr const char* kNoWorksheetHeaderText = "worksheet has no header";
inline constexpr const char* kColumnCountText = "invalid column count";
inline constexpr const char* kWorksheetTooLargeText = "worksheet too large (max 2000200 cells)";
inline constexpr const char* kTabularInvalidUtf8Text = "stream did not contain valid UTF-8";
inline constexpr const char* kTabularNotFileText = "not a regular file";

// A file read into text: the header row, the kept data rows (at most
// kMaxTabularRows, in file order) and whether more were counted. Move-only;
// its records view the file text it owns, or the workbook text it keeps.
class TabularTable {
 public:
  TabularTable(std::unique_ptr<std::string> text, Records records, std::size_t data_rows)
      : text_(std::move(text)), records_(std::move(records)), data_rows_(data_rows) {}
  TabularTable(std::shared_ptr<const spreadsheet::TextStore> texts, Records records, std::size_t data_rows)
      : records_(std::move(records)), data_rows_(data_rows), texts_(std::move(texts)) {}

  std::span<const std::string_view> headers() const { return records_[0]; }
  std::size_t row_count() const { return records_.size() - 1; }
  std::span<const std::string_view> row(std::size_t index) const { return records_[index + 1]; }
  // Whether the file held more data rows than were kept.
  bool truncated() const { return data_rows_ > row_count(); }

 private:
  std::unique_ptr<std::string> text_;  // null for workbooks
  Records records_;                    // header first; never empty
  std::size_t data_rows_;              // counted, kept or not
  std::shared_ptr<const spreadsheet::TextStore> texts_;  // a workbook's cell text, or null
};

using TableResult = std::expected<TabularTable, std::string>;

// How a reading differs between its callers.
struct TabularReadOptions {
  const char* unsupported_text = kTabularFormatsText;
  // Refuse a header row of fewer than 1 or more than kMaxTabularColumns fields.
  bool check_column_count = true;
};

// Reads `path`: metadata (the OS error text on failure), the size cap
// ("file too large (max 50 MB)", checked before any content is read), the
// extension (csv, tsv, xlsx, xls, xlsb, ods, ASCII case ignored; else
// `unsupported_text`), then the delimited text or the workbook's first sheet,
// and last the header's column count when asked. Errors are the texts the
// commands answer. Any thread; takes no lock.
TableResult read_tabular_file(const std::filesystem::path& path, const TabularReadOptions& options = {});

// The path gate (files::require_linked_file: a regular file under a linked
// folder, its texts unchanged), then read_tabular_file on the canonical path.
TableResult read_linked_table(const app::AppHandle& app, std::string_view path,
                              const TabularReadOptions& options = {});

// The whole file as UTF-8 text, refused past `cap` bytes with `too_large_text`
// before any of it is read. Errors: the OS error text, "not a regular file",
// `too_large_text`, "stream did not contain valid UTF-8".
std::expected<std::unique_ptr<std::string>, std::string> read_utf8_file(
    const std::filesystem::path& path, std::uint64_t cap, const char* too_large_text);

// Splits delimited text into a table: "file has no header" when no record
// remains; leading byte-order marks leave the first header field; the first
// kMaxTabularRows data rows are kept and the rest counted.
TableResult delimited_table(std::unique_ptr<std::string> text, char delimiter);

// The first sheet of an opened workbook as a table, blank rows kept. Only
// the header and the first kMaxTabularRows data rows are built; the rest are
// counted. With the column count rule every record is the range's width and
// a range wider than kMaxTabularColumns answers "invalid column count"
// before any record is built. Without it the header is the range's width and
// a data record ends at its last used cell (the cells it leaves out are
// empty), and a table of more than kMaxWorkbookFields fields answers
// "worksheet too large (max 2000200 cells)". Errors in order: "workbook has
// no sheets", the reader's text, "worksheet has no header", "invalid column
// count" or the size text.
TableResult workbook_table(spreadsheet::Workbook& workbook, const TabularReadOptions& options = {});

// "invalid column count" unless the header row has 1 to kMaxTabularColumns fields.
std::expected<void, std::string> check_column_count(const TabularTable& table);

// A workbook cell as text: integers in decimal, floating-point numbers and
// date serials as the shortest digits that read back, positional and without
// an exponent or a fraction when whole, text as stored, "true"/"false", the
// error value's code ("#N/A", …), nothing as the empty text.
std::string cell_text(const spreadsheet::Cell& cell);
std::string cell_text(const spreadsheet::CellValue& cell);

// What preview_tabular answers.
struct TabularPreview {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;  // at most kPreviewRows
  std::uint64_t total_rows = 0;                // rows the table kept
  bool truncated = false;

  // {"headers", "rows", "total_rows", "truncated"} in that order.
  json::Value to_json() const;
};

// The command: the path gate (a regular file under a linked folder), then
// read_tabular_file on the canonical path. Any thread.
std::expected<TabularPreview, std::string> preview_tabular(const app::AppHandle& app, std::string_view path);

}  // namespace corvane::import_export
