// Collects a sheet's used cells, as a reader meets them, into a Range within
// the caller's RangeLimits. Every reader builds its range here, so the limits
// and the bounding-box rules are the same for all formats.
//
// Positions are absolute (0-based row and column of the sheet). Cells may
// come in any order; a later cell at the same position replaces an earlier
// one. Repetitions (a cell repeated across columns, a row repeated below
// itself) are measured by arithmetic and stored only as far as the limits
// keep rows and cells, so a file repeating a row a million times costs what
// the kept rows cost.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <vector>

#include "import_export/spreadsheet/spreadsheet_reader.h"

namespace corvane::import_export::spreadsheet {

// The largest row or column index a used cell may stand at.
inline constexpr std::uint64_t kMaxCellIndex = 0xFFFF'FFFEu;

inline constexpr const char* kCellOutOfBoundsText = "cell position out of range";

class RangeBuilder {
 public:
  explicit RangeBuilder(const RangeLimits& limits) : limits_(limits) {}

  // Places `value` at (row, column) and at the `column_repeat - 1` columns to
  // its right. std::monostate places nothing. Fails with "cell position out
  // of range" when a placed cell would pass kMaxCellIndex.
  // REQUIRES: column_repeat >= 1.
  std::expected<void, SpreadsheetError> add(std::uint64_t row, std::uint64_t column, Cell value,
                                            std::uint64_t column_repeat = 1);

  // Repeats row `row`'s cells (as placed so far) in the `count` rows below it.
  // Nothing happens when that row holds no used cell. Same failure as add.
  // REQUIRES: `row` is the row most recently passed to add, or holds nothing.
  std::expected<void, SpreadsheetError> repeat_row(std::uint64_t row, std::uint64_t count);

  // The range: width and height of the bounding box, the stored rows made
  // relative to its top-left corner.
  Range finish() &&;

 private:
  // Cells with their absolute column (kMaxCellIndex fits the field).
  using Row = std::vector<RangeCell>;

  bool storing() const { return cut_ == RangeCut::None; }
  void include(std::uint64_t first_row, std::uint64_t last_row, std::uint64_t first_col, std::uint64_t last_col);
  void store(std::uint64_t row, std::uint64_t column, const Cell& value, std::uint64_t count);
  Row& row_at(std::uint64_t row);
  // The stored row `row`, or null.
  Row* find_row(std::uint64_t row);
  // Removes the stored rows at `first` and below.
  void drop_rows_from(std::uint64_t first);
  void cut(RangeCut why);
  // Counts the text of `count` copies of `value` against the limits; false
  // when it does not fit.
  bool charge_text(const Cell& value, std::uint64_t count);
  bool charge_row_text(const Row& cells);

  RangeLimits limits_;
  bool any_ = false;
  std::uint64_t top_ = 0, bottom_ = 0, left_ = 0, right_ = 0;
  // Stored rows: those arriving below every earlier one are appended to
  // `ordered_` (absolute indexes, ascending); any other goes to `scattered_`.
  // The two never hold the same index.
  std::vector<RangeRow> ordered_;
  std::map<std::uint64_t, Row> scattered_;
  std::size_t stored_ = 0;
  std::size_t text_bytes_ = 0;  // not returned on eviction: a bound, not a count
  RangeCut cut_ = RangeCut::None;
  // The extent of the row most recently added to, for repeat_row.
  bool last_used_ = false;
  std::uint64_t last_row_ = 0, last_left_ = 0, last_right_ = 0;
  // The stored row most recently added to (rows mostly come in order), or
  // null; reset whenever stored rows are removed or `ordered_` grows.
  Row* cached_row_ = nullptr;
  std::uint64_t cached_index_ = 0;
};

}  // namespace corvane::import_export::spreadsheet
