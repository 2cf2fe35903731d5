// The spreadsheet reader: opens a workbook by path, lists its sheet names and
// reads a named sheet's used cell range, each cell as one of the kinds below.
//
// Format readers (XLS, XLSX, XLSB, ODS) live in this folder, each behind a
// FormatReader entry; registry.cpp lists the ones built into the program and
// open_workbook chooses among them. Nothing else needs to change when a
// reader is added.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <expected>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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

// A cell as a range stores it: the same kinds as Cell in twelve bytes that
// copy freely. Its text is a view: the range that holds the cell keeps that
// text alive (RangeBuilder sees to it), so a copy taken out of a range is
// valid only while the range lives.
class CellValue {
 public:
  // The kinds in the order of Cell's alternatives.
  enum class Kind : std::uint8_t { Empty, Integer, Number, Date, Text, Boolean, Error };

  // The longest text CellValue::text takes.
  static constexpr std::size_t kMaxShortText = (std::size_t{1} << 28) - 1;

  CellValue() = default;
  static CellValue integer(std::int64_t value) { return CellValue(Kind::Integer, std::bit_cast<std::uint64_t>(value)); }
  static CellValue number(double value) { return CellValue(Kind::Number, std::bit_cast<std::uint64_t>(value)); }
  static CellValue date(DateSerial value) { return CellValue(Kind::Date, std::bit_cast<std::uint64_t>(value.days)); }
  static CellValue boolean(bool value) { return CellValue(Kind::Boolean, value ? 1 : 0); }
  static CellValue error(CellError value) { return CellValue(Kind::Error, static_cast<std::uint64_t>(value)); }
  // REQUIRES: text.size() <= kMaxShortText, and the text outlives the value.
  static CellValue text(std::string_view text) {
    CellValue out(Kind::Text, reinterpret_cast<std::uintptr_t>(text.data()));
    out.meta_ |= static_cast<std::uint32_t>(text.size()) << kSizeShift;
    return out;
  }
  // Text of any length, through `view`: the view and its text outlive the value.
  static CellValue text_at(const std::string_view& view) {
    CellValue out(Kind::Text, reinterpret_cast<std::uintptr_t>(&view));
    out.meta_ |= kThroughView;
    return out;
  }
  // `cell` as a value; its text is a view of the cell's own string, through
  // `view` when it is longer than kMaxShortText.
  static CellValue of(const Cell& cell, std::string_view& view);

  Kind kind() const { return static_cast<Kind>(meta_ & kKindMask); }
  // The index of the Cell alternative of the same kind.
  std::size_t index() const { return meta_ & kKindMask; }
  bool empty() const { return kind() == Kind::Empty; }
  bool is_text() const { return kind() == Kind::Text; }
  // Bytes of text (0 for any other kind).
  std::size_t text_size() const {
    return (meta_ & kThroughView) != 0 ? as_text().size() : meta_ >> kSizeShift;
  }

  // Each REQUIRES a value of its kind.
  std::int64_t as_integer() const { return std::bit_cast<std::int64_t>(bits()); }
  double as_number() const { return std::bit_cast<double>(bits()); }
  DateSerial as_date() const { return DateSerial{std::bit_cast<double>(bits())}; }
  std::string_view as_text() const {
    if ((meta_ & kThroughView) != 0) {
      return *reinterpret_cast<const std::string_view*>(bits());
    }
    return std::string_view(reinterpret_cast<const char*>(bits()), meta_ >> kSizeShift);
  }
  bool as_boolean() const { return bits() != 0; }
  CellError as_error() const { return static_cast<CellError>(bits()); }

  // The value as an owning Cell.
  Cell to_cell() const;

 private:
  static constexpr std::uint32_t kKindMask = 0x7;
  static constexpr std::uint32_t kThroughView = 0x8;
  static constexpr int kSizeShift = 4;

  CellValue(Kind kind, std::uint64_t bits) : meta_(static_cast<std::uint32_t>(kind)) {
    std::memcpy(bits_, &bits, sizeof bits);
  }
  std::uint64_t bits() const {
    std::uint64_t bits = 0;
    std::memcpy(&bits, bits_, sizeof bits);
    return bits;
  }

  // The payload as bytes, so that a cell and its column take 16 bytes; it is
  // read and written whole, never by halves.
  unsigned char bits_[sizeof(std::uint64_t)] = {};
  // The kind, the through-view flag and a short text's size.
  std::uint32_t meta_ = 0;
};

// Text that the cells of a range view: blocks of copies it owns, and tables
// of a workbook it shares. Addresses never change, moves included.
class TextStore {
 public:
  TextStore() = default;
  // A moved-from store is empty, with no room left in blocks it gave away.
  TextStore(TextStore&& other) noexcept { *this = std::move(other); }
  TextStore& operator=(TextStore&& other) noexcept {
    blocks_ = std::move(other.blocks_);
    free_ = std::exchange(other.free_, nullptr);
    room_ = std::exchange(other.room_, 0);
    shared_ = std::move(other.shared_);
    views_ = std::move(other.views_);
    return *this;
  }
  TextStore(const TextStore&) = delete;
  TextStore& operator=(const TextStore&) = delete;

  // A copy of `text` that lives as long as this store.
  std::string_view keep(std::string_view text);
  // A view that lives as long as this store, for CellValue::text_at.
  const std::string_view& keep_view(std::string_view view);
  // Keeps `owner` (a table whose text cells view) alive as long as this store.
  void share(std::shared_ptr<const void> owner);

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t room_ = 0;
  std::vector<std::shared_ptr<const void>> shared_;
  std::deque<std::string_view> views_;  // never relocates its elements
};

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
  CellValue value;
};
static_assert(sizeof(RangeCell) == 16, "a stored cell stays small");

// A stored row: its index counted from the range's top, and its used cells in
// ascending column order, at most one per column (a view into its range).
struct RangeRow {
  std::size_t index = 0;
  std::span<const RangeCell> cells;
};

// A sheet's used range: the bounding box of its used cells, `width` columns
// by `height` rows. It is sparse: only rows holding a used cell are stored,
// in ascending index order, and a cell not stored reads as empty. Rows past
// the limits' max_rows are counted in `height` but not stored; a cut range
// stores no rows at all. The range owns its cells and keeps their text
// alive; it moves but does not copy. Build one with RangeBuilder
// (range_builder.h).
class Range {
 public:
  Range() = default;
  // REQUIRES: the rows view `cells`, whose text `texts` keeps alive.
  Range(std::size_t width, std::size_t height, std::vector<RangeCell> cells, std::vector<RangeRow> rows,
        RangeCut cut, TextStore texts)
      : width_(width),
        height_(height),
        cells_(std::move(cells)),
        rows_(std::move(rows)),
        cut_(cut),
        texts_(std::move(texts)) {}
  Range(Range&&) noexcept = default;
  Range& operator=(Range&&) noexcept = default;
  Range(const Range&) = delete;
  Range& operator=(const Range&) = delete;

  std::size_t width() const { return width_; }
  std::size_t height() const { return height_; }
  RangeCut cut() const { return cut_; }
  std::span<const RangeRow> rows() const { return rows_; }
  // Hands over what keeps the cells' text alive: the cells' text views stay
  // valid while the store lives, not while the range does.
  TextStore take_texts() { return std::move(texts_); }

 private:
  std::size_t width_ = 0;
  std::size_t height_ = 0;
  std::vector<RangeCell> cells_;  // the rows' cells, row after row
  std::vector<RangeRow> rows_;    // views into cells_, whose buffer moves with it
  RangeCut cut_ = RangeCut::None;
  TextStore texts_;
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
