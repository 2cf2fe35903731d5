/*
 * Gathers cells into a bounding box and a limited store, then turns both into a Range. place
 * checks a cell, lets include widen the box, and stores it either at the end of cells_ while cells
 * arrive in order or in a row of its own after leave_order. The box is measured for cells that are
 * not stored too, so the reported size covers the whole sheet even when limits drop rows or cut
 * the content. stored_ and text_bytes_ hold the budgets spent, and finish consumes the builder.
 */
#include "import_export/spreadsheet/range_builder.h"

#include <algorithm>

namespace corvane::import_export::spreadsheet {

namespace {

SpreadsheetError out_of_bounds() { return SpreadsheetError{kCellOutOfBoundsText}; }

// Room for cells stored in order: at first, then by how much it grows
// (fourfold below kMaxReservedCells cells, twofold past them).
constexpr std::size_t kFirstCells = 1024;
constexpr std::size_t kEarlyGrowth = 4;
constexpr std::size_t kLateGrowth = 2;

// The most cells reserved ahead, whatever a reader guesses.
constexpr std::size_t kMaxReservedCells = std::size_t{1} << 20;

}  // namespace

// The first row index past the kept window: top 5 with max_rows 100 gives 105. It saturates
// instead of wrapping when max_rows is huge.
std::uint64_t RangeBuilder::kept_end() const {
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - top_;
  return limits_.max_rows > room ? std::numeric_limits<std::uint64_t>::max() : top_ + limits_.max_rows;
}

void RangeBuilder::reserve(std::size_t cells) {
  if (in_order_ && storing()) {
    cells_.reserve(std::min({cells, limits_.max_cells, kMaxReservedCells}));
  }
}

// Cutting is final, since cut_ is never reset. Cells go, but the box stays and include keeps
// widening it.
void RangeBuilder::cut(RangeCut why) {
  cut_ = why;
  cells_.clear();
  in_order_rows_.clear();
  row_open_ = false;
  ordered_.clear();
  scattered_.clear();
  cached_row_ = nullptr;
  stored_ = 0;
}

void RangeBuilder::leave_order() {
  in_order_ = false;
  row_open_ = false;
  for (std::size_t i = 0; i < in_order_rows_.size(); ++i) {
    // A row ends where the next one starts, the last at the end of cells_. The rows are already
    // ascending, as ordered_ must be for its binary searches.
    const std::size_t end = i + 1 < in_order_rows_.size() ? in_order_rows_[i + 1].first : cells_.size();
    const auto from = cells_.begin() + static_cast<std::ptrdiff_t>(in_order_rows_[i].first);
    ordered_.push_back(LooseRow{in_order_rows_[i].index, Row(from, cells_.begin() + static_cast<std::ptrdiff_t>(end))});
  }
  cells_ = {};
  in_order_rows_ = {};
  cached_row_ = nullptr;
}

RangeBuilder::Row* RangeBuilder::find_row(std::uint64_t row) {
  const auto at = std::lower_bound(ordered_.begin(), ordered_.end(), row,
                                   [](const LooseRow& r, std::uint64_t index) { return r.index < index; });
  if (at != ordered_.end() && at->index == row) {
    return &at->cells;
  }
  const auto scattered = scattered_.find(row);
  return scattered == scattered_.end() ? nullptr : &scattered->second;
}

// The reference holds only until ordered_ grows or rows are removed.
RangeBuilder::Row& RangeBuilder::row_at(std::uint64_t row) {
  if (cached_row_ != nullptr && cached_index_ == row) {
    return *cached_row_;
  }
  cached_index_ = row;
  // A row below every ordered one may still be stored out of order: rows
  // dropped under a new top can leave a scattered row below the last one.
  const bool below_ordered = ordered_.empty() || ordered_.back().index < row;
  // For example, with ordered rows 10 and 30 and scattered row 20, dropping from 25 leaves 10 and
  // 20. Row 20 is then below the last ordered row, yet must be found in scattered_ and not
  // appended a second time.
  if (below_ordered && (scattered_.empty() || !scattered_.contains(row))) {
    // Rows are mostly as wide as the one above: reserve that once. Reserved
    // room never exceeds the cells stored before it.
    const std::size_t hint = ordered_.empty() ? 0 : ordered_.back().cells.size();
    ordered_.push_back(LooseRow{row, {}});
    ordered_.back().cells.reserve(hint);
    cached_row_ = &ordered_.back().cells;
  } else if (Row* found = find_row(row); found != nullptr) {
    cached_row_ = found;
  } else {
    cached_row_ = &scattered_[row];
  }
  return *cached_row_;
}

// Each store is sorted by row, so a lower bound marks the tail to remove. stored_ falls by the
// removed cells, which makes room for others.
void RangeBuilder::drop_rows_from(std::uint64_t first) {
  const auto in_order = std::lower_bound(in_order_rows_.begin(), in_order_rows_.end(), first,
                                         [](const InOrderRow& r, std::uint64_t index) { return r.index < index; });
  if (in_order != in_order_rows_.end()) {
    stored_ -= cells_.size() - in_order->first;
    cells_.resize(in_order->first);
    in_order_rows_.erase(in_order, in_order_rows_.end());
    row_open_ = false;
  }
  const auto from = std::lower_bound(ordered_.begin(), ordered_.end(), first,
                                     [](const LooseRow& r, std::uint64_t index) { return r.index < index; });
  for (auto it = from; it != ordered_.end(); ++it) {
    stored_ -= it->cells.size();
  }
  ordered_.erase(from, ordered_.end());
  const auto scattered = scattered_.lower_bound(first);
  for (auto it = scattered; it != scattered_.end(); ++it) {
    stored_ -= it->second.size();
  }
  scattered_.erase(scattered, scattered_.end());
  // The cached row may be among those just erased.
  cached_row_ = nullptr;
}

bool RangeBuilder::charge_text(const CellValue& value, std::uint64_t count) {
  const std::size_t size = value.text_size();
  if (size == 0) {
    return true;
  }
  const std::size_t room = limits_.max_text_bytes - text_bytes_;
  // Dividing avoids overflow in count * size: with 100 bytes of room and a size of 30, three
  // copies fit and four don't. Zero sizes returned earlier, and nothing is charged on refusal.
  if (count > room / size) {
    return false;
  }
  text_bytes_ += static_cast<std::size_t>(count) * size;
  return true;
}

// May leave earlier cells charged when a later one doesn't fit; the caller then cuts the range.
bool RangeBuilder::charge_row_text(std::span<const RangeCell> cells) {
  for (const auto& cell : cells) {
    if (!charge_text(cell.value, 1)) {
      return false;
    }
  }
  return true;
}

void RangeBuilder::include(std::uint64_t first_row, std::uint64_t last_row, std::uint64_t first_col,
                           std::uint64_t last_col) {
  if (!any_) {
    any_ = true;
    top_ = first_row;
    bottom_ = last_row;
    left_ = first_col;
    right_ = last_col;
  } else {
    if (first_row < top_) {
      top_ = first_row;
      // Rows that were kept under the old top may now lie past the kept ones.
      drop_rows_from(kept_end());
    }
    bottom_ = std::max(bottom_, last_row);
    left_ = std::min(left_, first_col);
    right_ = std::max(right_, last_col);
  }
  if (!storing()) {
    return;
  }
  // Measures the box, not the cells in it: two cells at columns 0 and 9999 make a width of 10000.
  // TooWide takes precedence when both limits are passed.
  const std::uint64_t width = right_ - left_ + 1;
  if (width > limits_.max_width) {
    cut(RangeCut::TooWide);
  } else if (width > limits_.max_cells) {
    cut(RangeCut::TooManyCells);
  }
}

std::expected<void, SpreadsheetError> RangeBuilder::add(std::uint64_t row, std::uint64_t column, const Cell& value,
                                                        std::uint64_t column_repeat) {
  std::string_view long_text;
  // Passing false makes place copy the text before storing it, so the caller's value need only
  // last for this call.
  return place(row, column, CellValue::of(value, long_text), column_repeat, false);
}

std::expected<void, SpreadsheetError> RangeBuilder::place(std::uint64_t row, std::uint64_t column, CellValue value,
                                                          std::uint64_t column_repeat, bool kept) {
  if (value.empty() || column_repeat == 0) {
    return {};
  }
  // The remaining columns are compared by subtraction, so a huge repeat can't wrap. The column
  // test before it keeps that subtraction valid. Failing here leaves the builder unchanged.
  if (row > kMaxCellIndex || column > kMaxCellIndex || column_repeat - 1 > kMaxCellIndex - column) {
    return std::unexpected(out_of_bounds());
  }
  const std::uint64_t last = column + column_repeat - 1;
  // The extent is recorded even for cells that won't be stored, because repeat_row needs it to
  // measure the box.
  if (last_used_ && last_row_ == row) {
    last_left_ = std::min(last_left_, column);
    last_right_ = std::max(last_right_, last);
  } else {
    last_used_ = true;
    last_row_ = row;
    last_left_ = column;
    last_right_ = last;
  }
  // placed_column_ is the end of the last run. After columns 3 to 5 of a row, a cell at column 5
  // replaces one and so counts as out of order.
  if (in_order_ && placed_ && (row < placed_row_ || (row == placed_row_ && column <= placed_column_))) {
    leave_order();
  }
  placed_ = true;
  placed_row_ = row;
  placed_column_ = last;
  // Closed until a cell is really stored in cells_, so append can't add to a row that is past the
  // window or was cut.
  row_open_ = false;
  // Must come before the storing checks: widening the box can cut the range, drop rows or move
  // kept_end.
  include(row, row, column, last);
  if (!storing() || row >= kept_end()) {
    return {};
  }
  // The cell budget is tested first, so text is charged only when the cells fit. A repeated text
  // is charged once per copy, though it is kept once.
  if (column_repeat > limits_.max_cells - stored_ || !charge_text(value, column_repeat)) {
    cut(RangeCut::TooManyCells);
    return {};
  }
  if (!kept && value.is_text()) {
    const std::string_view text = texts_.keep(value.as_text());
    value = text.size() <= CellValue::kMaxShortText ? CellValue::text(text) : CellValue::text_at(texts_.keep_view(text));
  }
  stored_ += column_repeat;
  if (in_order_) {
    if (in_order_rows_.empty() || in_order_rows_.back().index != row) {
      in_order_rows_.push_back(InOrderRow{row, cells_.size()});
    }
    // append refuses to grow the vector, so all growth happens here. A full capacity of 1024
    // becomes 4096 for the next cell.
    if (cells_.capacity() - cells_.size() < column_repeat) {
      // Grown fourfold up to a point: the cells are copied less often than by
      // doubling, and room not yet used costs no memory.
      const std::size_t factor = cells_.capacity() < kMaxReservedCells ? kEarlyGrowth : kLateGrowth;
      cells_.reserve(std::max({static_cast<std::size_t>(cells_.size() + column_repeat), factor * cells_.capacity(),
                               kFirstCells}));
    }
    for (std::uint64_t i = 0; i < column_repeat; ++i) {
      cells_.push_back(RangeCell{static_cast<std::uint32_t>(column + i), value});
    }
    row_open_ = true;
    return {};
  }
  Row& cells = row_at(row);
  for (std::uint64_t i = 0; i < column_repeat; ++i) {
    // Cells join the row in order of arrival, not by column; finish sorts them and settles
    // duplicates.
    cells.push_back(RangeCell{static_cast<std::uint32_t>(column + i), value});
  }
  return {};
}

std::expected<void, SpreadsheetError> RangeBuilder::repeat_row(std::uint64_t row, std::uint64_t count) {
  if (count == 0 || !last_used_ || last_row_ != row) {
    return {};
  }
  if (count > kMaxCellIndex - row) {
    return std::unexpected(out_of_bounds());
  }
  row_open_ = false;
  // Covers all repeated rows in one step, including those past the kept window.
  include(row + 1, row + count, last_left_, last_right_);
  // A copy, because inserting into cells_ or adding to ordered_ can move the row being read.
  Row source;
  if (in_order_) {
    if (!in_order_rows_.empty() && in_order_rows_.back().index == row) {
      source.assign(cells_.begin() + static_cast<std::ptrdiff_t>(in_order_rows_.back().first), cells_.end());
    }
    // The repeated rows come after every cell placed so far.
    placed_row_ = row + count;
    placed_column_ = std::max(placed_column_, last_right_);
  } else if (const Row* found = find_row(row); found != nullptr) {
    source = *found;
  }
  if (source.empty()) {
    return {};
  }
  // Repeating row 10 a million times with kept_end at 100 copies only rows 11 to 99.
  const std::uint64_t end = std::min(row + count + 1, kept_end());
  for (std::uint64_t r = row + 1; r < end && storing(); ++r) {
    if (source.size() > limits_.max_cells - stored_ || !charge_row_text(source)) {
      cut(RangeCut::TooManyCells);
      break;
    }
    if (in_order_) {
      in_order_rows_.push_back(InOrderRow{r, cells_.size()});
      cells_.insert(cells_.end(), source.begin(), source.end());
    } else {
      Row& slot = row_at(r);
      // Appending after cells already in the row lets the repeated ones win at equal columns.
      slot.insert(slot.end(), source.begin(), source.end());
    }
    stored_ += source.size();
  }
  return {};
}

Range RangeBuilder::finish() && {
  if (!any_) {
    return Range();
  }
  const auto left = static_cast<std::uint32_t>(left_);
  std::vector<RangeRow> rows;
  if (in_order_) {
    // Columns stay absolute until now because a later cell could still have moved the left edge.
    if (left != 0) {
      for (RangeCell& cell : cells_) {
        cell.column -= left;
      }
    }
    rows.reserve(in_order_rows_.size());
    for (std::size_t i = 0; i < in_order_rows_.size(); ++i) {
      const std::size_t first = in_order_rows_[i].first;
      const std::size_t end = i + 1 < in_order_rows_.size() ? in_order_rows_[i + 1].first : cells_.size();
      rows.push_back(RangeRow{static_cast<std::size_t>(in_order_rows_[i].index - top_),
                              std::span<const RangeCell>(cells_.data() + first, end - first)});
    }
  } else {
    for (auto& [index, cells] : scattered_) {
      ordered_.push_back(LooseRow{index, std::move(cells)});
    }
    scattered_.clear();
    std::sort(ordered_.begin(), ordered_.end(), [](const LooseRow& a, const LooseRow& b) { return a.index < b.index; });
    cells_.clear();
    // Holds offsets rather than spans, since cells_ can reallocate while it is being filled. The
    // spans are made once it is complete.
    std::vector<std::size_t> firsts;
    const auto by_column = [](const RangeCell& a, const RangeCell& b) { return a.column < b.column; };
    for (LooseRow& row : ordered_) {
      Row& cells = row.cells;
      if (!std::is_sorted(cells.begin(), cells.end(), by_column)) {
        // The sort must be stable: equal columns keep their arrival order, on which the choice of
        // the last one below depends.
        std::stable_sort(cells.begin(), cells.end(), by_column);
      }
      firsts.push_back(cells_.size());
      // Of several cells at one position the last placed wins.
      for (std::size_t i = 0; i < cells.size(); ++i) {
        // Columns 2, 2, 5 keep the second cell at 2 and the one at 5.
        if (i + 1 < cells.size() && cells[i + 1].column == cells[i].column) {
          continue;
        }
        cells_.push_back(RangeCell{cells[i].column - left, cells[i].value});
      }
    }
    rows.reserve(ordered_.size());
    for (std::size_t r = 0; r < ordered_.size(); ++r) {
      const std::size_t end = r + 1 < ordered_.size() ? firsts[r + 1] : cells_.size();
      rows.push_back(RangeRow{static_cast<std::size_t>(ordered_[r].index - top_),
                              std::span<const RangeCell>(cells_.data() + firsts[r], end - firsts[r])});
    }
  }
  // The spans in `rows` point into the buffer of cells_, so it has to be moved, not copied. Width
  // and height come from the box and may exceed what is stored.
  return Range(static_cast<std::size_t>(right_ - left_ + 1), static_cast<std::size_t>(bottom_ - top_ + 1),
               std::move(cells_), std::move(rows), cut_, std::move(texts_));
}

}  // namespace corvane::import_export::spreadsheet
