#include "import_export/tabular_read.h"

#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <optional>
#include <type_traits>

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

enum class Kind { Csv, Tsv, Workbook };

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

std::string double_text(double value) {
  char buffer[kNumberBuffer];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc{}) {
    return {};
  }
  return std::string(buffer, end);
}

const char* error_code_text(spreadsheet::CellError error) {
  using E = spreadsheet::CellError;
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

}  // namespace

std::string cell_text(const spreadsheet::Cell& cell) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return {};
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return std::to_string(v);
        } else if constexpr (std::is_same_v<T, double>) {
          return double_text(v);
        } else if constexpr (std::is_same_v<T, spreadsheet::DateSerial>) {
          return double_text(v.days);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? "true" : "false";
        } else {
          return error_code_text(v);
        }
      },
      cell);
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
      case common::CappedReadError::Kind::Io:
        break;
    }
    return std::unexpected(std::move(bytes.error().text));
  }
  if (!common::is_valid_utf8(*bytes)) {
    return std::unexpected(std::string(kTabularInvalidUtf8Text));
  }
  return std::make_unique<std::string>(std::move(*bytes));
}

TableResult delimited_table(std::unique_ptr<std::string> text, char delimiter) {
  Records records(*text);
  KeepingSink sink(records);
  split_delimited(*text, delimiter, sink);
  if (records.empty()) {
    return std::unexpected(std::string(kNoHeaderText));
  }
  records.strip_leading_bom();
  const std::size_t data_rows = sink.seen() - 1;
  return TabularTable(std::move(text), std::move(records), data_rows);
}

namespace {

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
  std::vector<spreadsheet::RangeRow> rows = range->take_rows();
  // Without the column count rule a data row ends at its last used cell: its
  // missing trailing cells read as empty to every caller of such a table.
  const auto record_width = [&](std::size_t index, const spreadsheet::RangeRow* row) -> std::size_t {
    if (index == 0 || options.check_column_count) {
      return width;
    }
    return row == nullptr || row->cells.empty() ? 0 : row->cells.back().column + std::size_t{1};
  };
  std::size_t fields = 0;
  {
    std::size_t next = 0;
    for (std::size_t r = 0; r < kept; ++r) {
      const spreadsheet::RangeRow* row = next < rows.size() && rows[next].index == r ? &rows[next++] : nullptr;
      fields += record_width(r, row);
    }
  }
  if (range->cut() == spreadsheet::RangeCut::TooManyCells || fields > kMaxWorkbookFields) {
    return std::unexpected(std::string(kWorksheetTooLargeText));
  }
  Records records;
  std::vector<std::string> record;
  std::size_t next = 0;
  for (std::size_t r = 0; r < kept; ++r) {
    spreadsheet::RangeRow* row = next < rows.size() && rows[next].index == r ? &rows[next++] : nullptr;
    record.assign(record_width(r, row), std::string());
    if (row != nullptr) {
      for (spreadsheet::RangeCell& cell : row->cells) {
        if (cell.column >= record.size()) {
          continue;
        }
        if (auto* text = std::get_if<std::string>(&cell.value)) {
          record[cell.column] = std::move(*text);
        } else {
          record[cell.column] = cell_text(cell.value);
        }
      }
      row->cells = {};
    }
    records.add_owned(record);
  }
  return TabularTable(nullptr, std::move(records), height - 1);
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
  if (static_cast<std::uint64_t>(meta.st_size) > kMaxTabularFileBytes) {
    return std::unexpected(std::string(kTabularTooLargeText));
  }
  auto extension = lowered_extension(path.native());
  std::optional<Kind> kind = extension ? kind_of(*extension) : std::nullopt;
  if (!kind) {
    return std::unexpected(std::string(options.unsupported_text));
  }
  TableResult table = [&]() -> TableResult {
    if (*kind == Kind::Workbook) {
      auto workbook = spreadsheet::open_workbook(path);
      if (!workbook) {
        return std::unexpected(workbook.error().to_string());
      }
      return workbook_table(**workbook, options);
    }
    auto text = read_utf8_file(path, kMaxTabularFileBytes, kTabularTooLargeText);
    if (!text) {
      return std::unexpected(std::move(text.error()));
    }
    return delimited_table(std::move(*text), *kind == Kind::Tsv ? kTabDelimiter : kCommaDelimiter);
  }();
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
  return read_tabular_file(*canonical, options);
}

std::expected<TabularPreview, std::string> preview_tabular(const app::AppHandle& app, std::string_view path) {
  auto table = read_linked_table(app, path);
  if (!table) {
    return std::unexpected(std::move(table.error()));
  }
  TabularPreview preview;
  const auto to_strings = [](std::span<const std::string_view> fields) {
    return std::vector<std::string>(fields.begin(), fields.end());
  };
  preview.headers = to_strings(table->headers());
  for (std::size_t i = 0; i < table->row_count() && i < kPreviewRows; ++i) {
    preview.rows.push_back(to_strings(table->row(i)));
  }
  preview.total_rows = table->row_count();
  preview.truncated = table->truncated();
  return preview;
}

}  // namespace corvane::import_export
