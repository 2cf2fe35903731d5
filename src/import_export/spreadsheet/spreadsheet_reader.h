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
#include <limits>
#include <memory>
#include <optional>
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

// What a caller will use of a range, so that a reader never builds more than
// that whatever a file declares or repeats.
struct RangeLimits {
  // Rows stored, counted from the range's top; rows below are only counted.
  std::size_t max_rows = std::numeric_limits<std::size_t>::max();
  // A range wider than this stores no cells; its width and height are still
  // measured and it is marked RangeCut::TooWide.
  std::size_t max_width = std::numeric_limits<std::size_t>::max();
  // Stored cells past this number (a range wider than it included) drop
  // every stored cell and mark the range RangeCut::TooManyCells.
  std::size_t max_cells = std::numeric_limits<std::size_t>::max();
  // Text bytes of stored cells past this number cut the range the same way.
  std::size_t max_text_bytes = std::numeric_limits<std::size_t>::max();
};

// Why a range holds fewer cells than its file: it does not, or a limit cut it.
enum class RangeCut { None, TooWide, TooManyCells };

// A used cell: its column counted from the range's left edge, and its value
// (never std::monostate).
struct RangeCell {
  std::uint32_t column = 0;
  Cell value;
};

// A stored row: its index counted from the range's top, and its used cells in
// ascending column order, at most one per column.
struct RangeRow {
  std::size_t index = 0;
  std::vector<RangeCell> cells;
};

// A sheet's used range: the bounding box of its used cells, `width` columns
// by `height` rows. It is sparse: only rows holding a used cell are stored,
// in ascending index order, and a cell not stored reads as empty. Rows past
// the limits' max_rows are counted in `height` but not stored; a cut range
// stores no rows at all. Build one with RangeBuilder (range_builder.h).
class Range {
 public:
  Range() = default;
  Range(std::size_t width, std::size_t height, std::vector<RangeRow> rows, RangeCut cut)
      : width_(width), height_(height), rows_(std::move(rows)), cut_(cut) {}

  std::size_t width() const { return width_; }
  std::size_t height() const { return height_; }
  RangeCut cut() const { return cut_; }
  std::span<const RangeRow> rows() const { return rows_; }
  // Hands the stored rows over, leaving none.
  std::vector<RangeRow> take_rows() { return std::move(rows_); }

 private:
  std::size_t width_ = 0;
  std::size_t height_ = 0;
  std::vector<RangeRow> rows_;
  RangeCut cut_ = RangeCut::None;
};

// An opened workbook. Used by one thread at a time.
class Workbook {
 public:
  virtual ~Workbook() = default;
  // The sheet names in the workbook's order (may be empty).
  virtual std::vector<std::string> sheet_names() = 0;
  // The used range of the sheet named `name`, within `limits`, or the
  // reader's error. Memory stays bounded by the limits and the file's own
  // bytes: nothing is allocated by a count the file declares or repeats.
  virtual std::expected<Range, SpreadsheetError> worksheet_range(std::string_view name,
                                                                 const RangeLimits& limits) = 0;
  // The range of the first listed sheet, or nothing when no sheet is listed:
  // what sheet_names and worksheet_range answer together. A reader that
  // lists sheets only by reading every cell overrides it to read once.
  virtual std::expected<std::optional<Range>, SpreadsheetError> first_worksheet_range(const RangeLimits& limits);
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
