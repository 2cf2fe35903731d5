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
#include <memory>
#include <span>
#include <string_view>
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
  // its right; a text is copied into the range. std::monostate places
  // nothing. Fails with "cell position out of range" when a placed cell
  // would pass kMaxCellIndex.
  // REQUIRES: column_repeat >= 1.
  std::expected<void, SpreadsheetError> add(std::uint64_t row, std::uint64_t column, const Cell& value,
                                            std::uint64_t column_repeat = 1);

  // The same for a value whose text the range already keeps alive: a view
  // from keep_text or into a table passed to share.
  std::expected<void, SpreadsheetError> add(std::uint64_t row, std::uint64_t column, CellValue value,
                                            std::uint64_t column_repeat = 1) {
    if (column_repeat == 1 && append(row, column, value)) {
      return {};
    }
    return place(row, column, value, column_repeat, true);
  }

  // add's quick way: true when the cell was placed, false (nothing done)
  // when add must place it. Cells mostly come row by row, left to right,
  // inside the box already measured: those are appended without any of
  // add's other checks.
  [[gnu::always_inline]] bool append(std::uint64_t row, std::uint64_t column, CellValue value) {
    if (row_open_ && row == placed_row_ && column > placed_column_ && column <= right_ &&
        cells_.size() < cells_.capacity() &&
        stored_ < limits_.max_cells && value.text_size() <= limits_.max_text_bytes - text_bytes_ &&
        !value.empty()) {
      cells_.push_back(RangeCell{static_cast<std::uint32_t>(column), value});
      ++stored_;
      text_bytes_ += value.text_size();
      placed_column_ = column;
      last_right_ = column;
      return true;
    }
    return false;
  }

  // Room for about `cells` stored cells, as a reader guesses from the bytes
  // it holds (never from a count a file declares); bounded by the limits.
  void reserve(std::size_t cells);

  // A copy of `text` that the range keeps alive, for add.
  std::string_view keep_text(std::string_view text) { return texts_.keep(text); }
  // Keeps `owner` alive as long as the range: a table whose text is added.
  void share(std::shared_ptr<const void> owner) { texts_.share(std::move(owner)); }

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
  // A row of cells_: its absolute index and where its cells start.
  struct InOrderRow {
    std::uint64_t index = 0;
    std::size_t first = 0;
  };
  struct LooseRow {
    std::uint64_t index = 0;
    Row cells;
  };

  // add, the general way. `kept` says whether a text is already kept alive.
  std::expected<void, SpreadsheetError> place(std::uint64_t row, std::uint64_t column, CellValue value,
                                              std::uint64_t column_repeat, bool kept);
  bool storing() const { return cut_ == RangeCut::None; }
  std::uint64_t kept_end() const;
  void include(std::uint64_t first_row, std::uint64_t last_row, std::uint64_t first_col, std::uint64_t last_col);
  // Moves the cells stored in order into the general rows, for good.
  void leave_order();
  Row& row_at(std::uint64_t row);
  // The stored general row `row`, or null.
  Row* find_row(std::uint64_t row);
  // Removes the stored rows at `first` and below.
  void drop_rows_from(std::uint64_t first);
  void cut(RangeCut why);
  // Counts the text of `count` copies of `value` against the limits; false
  // when it does not fit.
  bool charge_text(const CellValue& value, std::uint64_t count);
  bool charge_row_text(std::span<const RangeCell> cells);

  RangeLimits limits_;
  bool any_ = false;
  std::uint64_t top_ = 0, bottom_ = 0, left_ = 0, right_ = 0;
  std::size_t stored_ = 0;
  std::size_t text_bytes_ = 0;  // not returned on eviction: a bound, not a count
  RangeCut cut_ = RangeCut::None;
  TextStore texts_;
  // The extent of the row most recently added to, for repeat_row.
  bool last_used_ = false;
  std::uint64_t last_row_ = 0, last_left_ = 0, last_right_ = 0;

  // While cells arrive in order (each after the one before, row by row and
  // left to right within a row, repeated rows included) they are stored end
  // to end in `cells_`; the first cell out of order moves them into the
  // general rows below.
  bool in_order_ = true;
  bool placed_ = false;
  // The last position placed in order, and whether its row is being stored
  // in cells_ and is the row last added to.
  std::uint64_t placed_row_ = 0, placed_column_ = 0;
  bool row_open_ = false;
  std::vector<RangeCell> cells_;
  std::vector<InOrderRow> in_order_rows_;

  // General rows: those arriving below every earlier one are appended to
  // `ordered_` (absolute indexes, ascending); any other goes to `scattered_`.
  std::vector<LooseRow> ordered_;
  std::map<std::uint64_t, Row> scattered_;
  // The general row most recently added to (rows mostly come in order), or
  // null; reset whenever stored rows are removed or `ordered_` grows.
  Row* cached_row_ = nullptr;
  std::uint64_t cached_index_ = 0;
};

}  // namespace corvane::import_export::spreadsheet
