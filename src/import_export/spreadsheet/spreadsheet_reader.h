// The spreadsheet reader: opens a workbook by path, lists its sheet names and
// reads a named sheet's used cell range, each cell as one of the kinds below.
//
// Format readers (XLS, XLSX, XLSB, ODS) live in this folder, each behind a
// FormatReader entry; registry.cpp lists the ones built into the program and
// open_workbook chooses among them. Nothing else needs to change when a
// reader is added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane::import_export::spreadsheet {

inline constexpr const char* kCannotDetectFormatText = "Cannot detect file format";

// An error of a reader; its text reaches the caller unchanged.
struct SpreadsheetError {
  std::string message;
  std::string to_string() const { return message; }
};

// The error values a cell can hold.
enum class CellError { Div0, NA, Name, Null, Num, Ref, Value, Data };

// A date or time kept as a serial number: days since the workbook's date
// origin, the fraction being the time of day.
struct DateSerial {
  double days = 0;
};

// One cell: nothing, an integer, a floating-point number, a date serial,
// text (also a date, time or duration kept as ISO 8601 text), a boolean or an
// error value.
using Cell = std::variant<std::monostate, std::int64_t, double, DateSerial, std::string, bool, CellError>;

// A sheet's used range, rows top to bottom, every row exactly `width` cells
// wide (readers fill short rows with empty cells).
class Range {
 public:
  Range() = default;
  // REQUIRES: cells.size() is a multiple of width (width 0 means no cells).
  Range(std::size_t width, std::vector<Cell> cells) : width_(width), cells_(std::move(cells)) {}

  std::size_t width() const { return width_; }
  std::size_t height() const { return width_ == 0 ? 0 : cells_.size() / width_; }
  std::span<const Cell> row(std::size_t index) const {
    return std::span<const Cell>(cells_).subspan(index * width_, width_);
  }

 private:
  std::size_t width_ = 0;
  std::vector<Cell> cells_;
};

// An opened workbook. Used by one thread at a time.
class Workbook {
 public:
  virtual ~Workbook() = default;
  // The sheet names in the workbook's order (may be empty).
  virtual std::vector<std::string> sheet_names() = 0;
  // The used range of the sheet named `name`, or the reader's error.
  virtual std::expected<Range, SpreadsheetError> worksheet_range(std::string_view name) = 0;
};

enum class Format { Xls, Xlsx, Xlsb, Ods };

using OpenResult = std::expected<std::unique_ptr<Workbook>, SpreadsheetError>;

// One format's reader: opens a file of that format, or fails with its own text.
struct FormatReader {
  Format format;
  OpenResult (*open)(const std::filesystem::path& path);
};

// The readers built into the program (registry.cpp).
std::span<const FormatReader> registered_readers();

// Opens `path` with one of `readers`. An extension written in lower case
// ("xls", "xlsx", "xlsb", "ods") picks that format, and its reader's error is
// the answer; otherwise XLS, XLSX, XLSB and ODS are tried in that order and
// the first that opens the file wins. A format without a reader counts as one
// that does not open the file; when nothing opens it: "Cannot detect file
// format". Any thread.
OpenResult open_workbook(const std::filesystem::path& path, std::span<const FormatReader> readers);

// open_workbook with the registered readers.
OpenResult open_workbook(const std::filesystem::path& path);

}  // namespace corvane::import_export::spreadsheet
