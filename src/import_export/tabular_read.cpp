/*
 * Turns a delimited file or a workbook into one TabularTable of text views, so callers need not
 * know the format. read_tabular_file checks size and extension, then takes either read_utf8_file
 * and delimited_table or workbook_table. The table owns the storage its views point into, and the
 * two must stay together. preview_tabular enters through read_linked_table and copies the first
 * rows out, because the table ends with the call.
 */
#include "import_export/tabular_read.h"

#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "common/capped_read.h"
#include "common/os_error.h"
#include "common/text.h"
#include "files/path_gate.h"
#include "import_export/file_extension.h"

namespace corvane::import_export {

namespace {

// Room for the positional digits of any finite double (up to 309 integer
// digits, or 17 significant digits after up to 323 leading zeros) and a sign.
constexpr std::size_t kNumberBuffer = 400;
// Short decimals: at most this many decimals, of values below this limit
// (2^33, where doubles lie 2^-19 apart, far closer than 10^-4).
constexpr int kMaxShortDecimals = 4;
constexpr double kShortDecimalLimit = 8589934592.0;
constexpr int kDecimalBase = 10;

enum class Kind { Csv, Tsv, Workbook };

// Matches lower-case text exactly, so the extension must be lowered first. The workbook formats
// share one kind because open_workbook is given just the path.
std::optional<Kind> kind_of(std::string_view extension) {
  if (extension == "csv") return Kind::Csv;
  if (extension == "tsv") return Kind::Tsv;
  if (extension == "xlsx" || extension == "xls" || extension == "xlsb" || extension == "ods") {
    return Kind::Workbook;
  }
  return std::nullopt;
}

// Keeps the header and the first kMaxTabularRows data records; counts the rest.
class KeepingSink : public RecordSink {
 public:
  explicit KeepingSink(Records& out) : out_(out) {}
  void record(std::span<const std::string_view> fields) override {
    // The size includes the header, hence <=: with 10,000 records held (header and 9,999 rows) one
    // more is added, and at 10,001 adding stops while seen_ goes on counting.
    if (out_.size() <= kMaxTabularRows) {
      out_.add(fields);
    }
    ++seen_;
  }
  std::size_t seen() const { return seen_; }

 private:
  Records& out_;
  std::size_t seen_ = 0;
};

// Appends `value` when it is a short decimal, as most cells hold: the
// smallest count of decimals k (up to kMaxShortDecimals) for which the
// integer nearest value × 10^k, divided by 10^k, gives value back. Below
// kShortDecimalLimit the doubles are so close together that no other decimal
// of k digits or fewer reads back as value, so these are the shortest
// digits, as to_chars would write them. False, appending nothing, otherwise.
bool append_short_decimal(std::string& out, double value) {
  // Written as a negated < so that NaN, which fails every comparison, is refused along with the
  // infinities. Negative zero is refused because the integer path below would lose its sign.
  if (!(std::fabs(value) < kShortDecimalLimit) || (value == 0 && std::signbit(value))) {
    return false;
  }
  std::int64_t scale = 1;
  // Trying fewer decimals first leaves no trailing zeros. For 12.5, k = 0 rounds to 12, which
  // differs; k = 1 gives 125, and 125 / 10 reads back, so "12.5" is written. For 0.00001 even k =
  // 4 rounds to 0, and the value is left to the caller.
  for (int decimals = 0; decimals <= kMaxShortDecimals; ++decimals, scale *= kDecimalBase) {
    // The product stays below about 8.6 × 10^13, under 2^53, so the rounded integer is exact as a
    // double and fits the 64-bit cast below.
    const double scaled = std::nearbyint(value * static_cast<double>(scale));
    if (scaled / static_cast<double>(scale) != value) {
      continue;
    }
    const auto whole = static_cast<std::int64_t>(scaled);
    // The sign is split off because the whole part alone can lose it: -0.5 has whole = -5 and
    // magnitude 5, and 5 / 10 is 0, so the minus must be written separately to give "-0.5".
    const std::uint64_t magnitude = whole < 0 ? 0 - static_cast<std::uint64_t>(whole) : static_cast<std::uint64_t>(whole);
    char buffer[kNumberBuffer];
    char* at = buffer;
    if (whole < 0) {
      *at++ = '-';
    }
    at = std::to_chars(at, buffer + sizeof buffer, magnitude / static_cast<std::uint64_t>(scale)).ptr;
    if (decimals > 0) {
      *at++ = '.';
      // Filled from the right so that leading zeros survive: 1.05 has magnitude 105 and scale 100,
      // so fraction is 5 and the two digits come out as "05".
      std::uint64_t fraction = magnitude % static_cast<std::uint64_t>(scale);
      for (int i = decimals - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + fraction % kDecimalBase);
        fraction /= kDecimalBase;
      }
      at += decimals;
    }
    out.append(buffer, at);
    return true;
  }
  return false;
}

// Appends the shortest digits of `value` that read back, positional.
void append_double(std::string& out, double value) {
  if (append_short_decimal(out, value)) {
    return;
  }
  char buffer[kNumberBuffer];
  // Without a precision, to_chars picks the shortest digits that read back, and `fixed` rules out
  // an exponent: 1e21 becomes 1 followed by 21 zeros.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec == std::errc{}) {
    out.append(buffer, end);
  }
}

const char* error_code_text(spreadsheet::CellError error) {
  using E = spreadsheet::CellError;
  // There is no default case, so a compiler can warn when an enumerator is added; the empty text
  // after the switch covers values outside the enumeration.
  switch (error) {
    case E::Div0: return "#DIV/0!";
    case E::NA: return "#N/A";
    case E::Name: return "#NAME?";
    case E::Null: return "#NULL!";
    case E::Num: return "#NUM!";
    case E::Ref: return "#REF!";
    case E::Value: return "#VALUE!";
    case E::Data: return "#DATA!";
  }
  return "";
}

// Appends a cell's text (see cell_text).
void append_cell_text(std::string& out, const spreadsheet::CellValue& cell) {
  using Kind = spreadsheet::CellValue::Kind;
  switch (cell.kind()) {
    // Appending nothing is enough: workbook_table then sees a piece of zero length, which reads as
    // an empty field.
    case Kind::Empty:
      return;
    case Kind::Integer: {
      char buffer[kNumberBuffer];
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, cell.as_integer());
      out.append(buffer, end);
      return;
    }
    case Kind::Number:
      append_double(out, cell.as_number());
      return;
    // A date goes out as its serial number, not as a calendar date: 45000.5 days give "45000.5".
    case Kind::Date:
      append_double(out, cell.as_date().days);
      return;
    case Kind::Text:
      out += cell.as_text();
      return;
    case Kind::Boolean:
      out += cell.as_boolean() ? "true" : "false";
      return;
    case Kind::Error:
      out += error_code_text(cell.as_error());
      return;
  }
}

}  // namespace

std::string cell_text(const spreadsheet::CellValue& cell) {
  std::string out;
  append_cell_text(out, cell);
  return out;
}

// Text is returned directly; the other kinds go through append_cell_text, so a cell reads the same
// here as in a table.
std::string cell_text(const spreadsheet::Cell& cell) {
  if (const auto* text = std::get_if<std::string>(&cell)) {
    return *text;
  }
  std::string_view long_text;
  return cell_text(spreadsheet::CellValue::of(cell, long_text));
}

std::expected<std::unique_ptr<std::string>, std::string> read_utf8_file(
    const std::filesystem::path& path, std::uint64_t cap, const char* too_large_text) {
  auto bytes = common::read_capped_file(path, cap);
  if (!bytes) {
    switch (bytes.error().kind) {
      case common::CappedReadError::Kind::TooLarge:
        return std::unexpected(std::string(too_large_text));
      case common::CappedReadError::Kind::NotRegular:
        return std::unexpected(std::string(kTabularNotFileText));
      // Leaves the switch to answer the error's own text, where the other kinds have fixed ones.
      case common::CappedReadError::Kind::Io:
        break;
    }
    return std::unexpected(std::move(bytes.error().text));
  }
  if (!common::is_valid_utf8(*bytes)) {
    return std::unexpected(std::string(kTabularInvalidUtf8Text));
  }
  // The string lives on the heap so that its characters stay put when the table moves. Moving a
  // short std::string itself can relocate its characters and leave views dangling.
  return std::make_unique<std::string>(std::move(*bytes));
}

TableResult delimited_table(std::unique_ptr<std::string> text, char delimiter) {
  Records records(*text);
  KeepingSink sink(records);
  split_delimited(*text, delimiter, sink);
  // Must come before the subtraction below: with no record seen, seen() - 1 would wrap around to a
  // huge count.
  if (records.empty()) {
    return std::unexpected(std::string(kNoHeaderText));
  }
  records.strip_leading_bom();
  const std::size_t data_rows = sink.seen() - 1;
  // Moving the pointer leaves the string where it is, so the views in `records` remain valid. With
  // 10,500 data rows, seen() is 10,501 and data_rows 10,500 against 10,000 kept, so truncated() is
  // true.
  return TabularTable(std::move(text), std::move(records), data_rows);
}

namespace {

// Hands the table's limits to the reader, which reports through cut() when it stopped for one of
// them. The extra row is the header. Without the column rule max_width keeps its default.
spreadsheet::RangeLimits workbook_limits(const TabularReadOptions& options) {
  spreadsheet::RangeLimits limits;
  limits.max_rows = kMaxTabularRows + 1;
  if (options.check_column_count) {
    limits.max_width = kMaxTabularColumns;
  }
  limits.max_cells = kMaxWorkbookFields;
  limits.max_text_bytes = kMaxWorkbookTextBytes;
  return limits;
}

}  // namespace

TableResult workbook_table(spreadsheet::Workbook& workbook, const TabularReadOptions& options) {
  auto first = workbook.first_worksheet_range(workbook_limits(options));
  if (!first) {
    return std::unexpected(first.error().to_string());
  }
  // The outer expected carries a reader error; an empty optional inside it means there was no
  // sheet to read.
  if (!*first) {
    return std::unexpected(std::string(kNoSheetsText));
  }
  std::optional<spreadsheet::Range>& range = *first;
  const std::size_t width = range->width();
  const std::size_t height = range->height();
  if (height == 0) {
    return std::unexpected(std::string(kNoWorksheetHeaderText));
  }
  // The header is the range's width, so a wide range fails the column count
  // whatever its rows hold; none of them is built.
  if (range->cut() == spreadsheet::RangeCut::TooWide ||
      (options.check_column_count && width > kMaxTabularColumns)) {
    return std::unexpected(std::string(kColumnCountText));
  }
  const std::size_t kept = std::min(height, kMaxTabularRows + 1);
  const std::span<const spreadsheet::RangeRow> rows = range->rows();
  // Without the column count rule a data row ends at its last used cell: its
  // missing trailing cells read as empty to every caller of such a table.
  const auto record_width = [&](std::size_t index, const spreadsheet::RangeRow* row) -> std::size_t {
    if (index == 0 || options.check_column_count) {
      return width;
    }
    // Relies on a row's cells being in ascending column order. Columns count from 0, so a last
    // cell in column 4 makes a record of 5 fields.
    return row == nullptr || row->cells.empty() ? 0 : row->cells.back().column + std::size_t{1};
  };
  // This first pass only adds up widths, so a table that is too large is refused before its
  // records are allocated, and the reserve below gets the exact count.
  std::size_t fields = 0;
  {
    std::size_t next = 0;
    for (std::size_t r = 0; r < kept; ++r) {
      // Rows may have gaps, so `next` advances just when the stored index equals r; a gap gives
      // null, a blank row. With stored rows 0 and 3, r = 1 and 2 are blank. This needs ascending
      // indexes.
      const spreadsheet::RangeRow* row = next < rows.size() && rows[next].index == r ? &rows[next++] : nullptr;
      fields += record_width(r, row);
    }
  }
  // The sum includes blank fields before a row's last used cell, so few cells can pass the limit:
  // a width of 300 with one cell at the far end of each of 10,001 rows makes 3,000,300 fields.
  if (range->cut() == spreadsheet::RangeCut::TooManyCells || fields > kMaxWorkbookFields) {
    return std::unexpected(std::string(kWorksheetTooLargeText));
  }
  Records records;
  records.reserve(kept, fields);
  std::vector<std::string_view> record;
  // A row's cells that are not text, written end to end: their views are
  // made once the row is written, as the buffer may move while it grows.
  std::string written;
  std::vector<std::pair<std::uint32_t, std::size_t>> written_ends;
  std::size_t next = 0;
  for (std::size_t r = 0; r < kept; ++r) {
    const spreadsheet::RangeRow* row = next < rows.size() && rows[next].index == r ? &rows[next++] : nullptr;
    // Resets all fields to empty, so columns without a cell read as empty and no view from the
    // previous row remains.
    record.assign(record_width(r, row), std::string_view());
    if (row != nullptr) {
      // Both buffers are reused, so a row's record must be added before the next pass clears the
      // text its views point into.
      written.clear();
      written_ends.clear();
      for (const spreadsheet::RangeCell& cell : row->cells) {
        // A cell beyond the record's width is left out, as storing it would write past the end of
        // `record`.
        if (cell.column >= record.size()) {
          continue;
        }
        if (cell.value.is_text()) {
          record[cell.column] = cell.value.as_text();
        } else {
          append_cell_text(written, cell.value);
          written_ends.emplace_back(cell.column, written.size());
        }
      }
      // Each piece starts where the previous one ended. The integer 7 in column 1 and true in
      // column 3 make "7true" with ends 1 and 5, hence the views "7" and "true".
      std::size_t begin = 0;
      for (const auto& [column, end] : written_ends) {
        record[column] = std::string_view(written).substr(begin, end - begin);
        begin = end;
      }
    }
    // Text cells stay views of the workbook's text, which the table keeps.
    records.add_kept(record, row != nullptr ? std::string_view(written) : std::string_view());
  }
  // The texts are taken last, once the cells have been read, and shared with the table so that
  // they outlive the range. The row count comes from the full height: 12,000 rows give 11,999 data
  // rows with 10,000 kept.
  return TabularTable(std::make_shared<const spreadsheet::TextStore>(range->take_texts()), std::move(records),
                      height - 1);
}

std::expected<void, std::string> check_column_count(const TabularTable& table) {
  const std::size_t columns = table.headers().size();
  if (columns < 1 || columns > kMaxTabularColumns) {
    return std::unexpected(std::string(kColumnCountText));
  }
  return {};
}

TableResult read_tabular_file(const std::filesystem::path& path, const TabularReadOptions& options) {
  struct stat meta {};
  if (::stat(path.c_str(), &meta) != 0) {
    return std::unexpected(common::os_error_text(errno));
  }
  // Exactly 52,428,800 bytes still pass.
  if (static_cast<std::uint64_t>(meta.st_size) > kMaxTabularFileBytes) {
    return std::unexpected(std::string(kTabularTooLargeText));
  }
  auto extension = lowered_extension(path.native());
  // The name alone decides the format; a missing extension and an unknown one get the same answer.
  std::optional<Kind> kind = extension ? kind_of(*extension) : std::nullopt;
  if (!kind) {
    return std::unexpected(std::string(options.unsupported_text));
  }
  // The lambda lets each format return its own errors early while both share the column check
  // after it.
  TableResult table = [&]() -> TableResult {
    if (*kind == Kind::Workbook) {
      auto workbook = spreadsheet::open_workbook(path);
      if (!workbook) {
        return std::unexpected(workbook.error().to_string());
      }
      // The workbook is destroyed when the lambda returns; the table can outlive it because it
      // holds the cell texts itself.
      return workbook_table(**workbook, options);
    }
    // The cap is applied again here, so a file that has grown since the stat above is still
    // refused.
    auto text = read_utf8_file(path, kMaxTabularFileBytes, kTabularTooLargeText);
    if (!text) {
      return std::unexpected(std::move(text.error()));
    }
    return delimited_table(std::move(*text), *kind == Kind::Tsv ? kTabDelimiter : kCommaDelimiter);
  }();
  // For delimited text this is the first look at the column count; workbook_table has already
  // refused a range that is too wide.
  if (table && options.check_column_count) {
    if (auto checked = check_column_count(*table); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
  }
  return table;
}

json::Value TabularPreview::to_json() const {
  json::Array header_values;
  for (const std::string& h : headers) {
    header_values.emplace_back(h);
  }
  json::Array row_values;
  // Cells go out as JSON strings even when they look like numbers, so "007" keeps its zeros.
  for (const auto& row : rows) {
    json::Array cells;
    for (const std::string& cell : row) {
      cells.emplace_back(cell);
    }
    row_values.emplace_back(std::move(cells));
  }
  json::Object out;
  out.push_back("headers", json::Value(std::move(header_values)));
  out.push_back("rows", json::Value(std::move(row_values)));
  out.push_back("total_rows", json::Value(total_rows));
  out.push_back("truncated", json::Value(truncated));
  return json::Value(std::move(out));
}

TableResult read_linked_table(const app::AppHandle& app, std::string_view path,
                              const TabularReadOptions& options) {
  auto canonical = files::require_linked_file(app, path);
  if (!canonical) {
    return std::unexpected(std::move(canonical.error()));
  }
  // Reads the canonical path the gate answered, not the argument, so the path opened is the one
  // that was checked.
  return read_tabular_file(*canonical, options);
}

std::expected<TabularPreview, std::string> preview_tabular(const app::AppHandle& app, std::string_view path) {
  // The default options apply, so a preview reads the whole file and refuses a bad column count,
  // although few rows are shown.
  auto table = read_linked_table(app, path);
  if (!table) {
    return std::unexpected(std::move(table.error()));
  }
  TabularPreview preview;
  // Copies the fields into strings, because the views end with `table` on return.
  const auto to_strings = [](std::span<const std::string_view> fields) {
    return std::vector<std::string>(fields.begin(), fields.end());
  };
  preview.headers = to_strings(table->headers());
  for (std::size_t i = 0; i < table->row_count() && i < kPreviewRows; ++i) {
    preview.rows.push_back(to_strings(table->row(i)));
  }
  preview.total_rows = table->row_count();
  // Tells of the limit on kept rows, not of the preview's own: a file of 50 data rows answers 20
  // rows, total 50 and false, while one of 12,000 answers 20 rows, total 10,000 and true.
  preview.truncated = table->truncated();
  return preview;
}

}  // namespace corvane::import_export
