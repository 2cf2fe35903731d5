#include "import_export/spreadsheet/range_builder.h"

#include <algorithm>

namespace corvane::import_export::spreadsheet {

namespace {

SpreadsheetError out_of_bounds() { return SpreadsheetError{kCellOutOfBoundsText}; }

// The first row index past the kept rows of a range whose top is `top`.
std::uint64_t kept_end(std::uint64_t top, std::size_t max_rows) {
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - top;
  return max_rows > room ? std::numeric_limits<std::uint64_t>::max() : top + max_rows;
}

}  // namespace

void RangeBuilder::cut(RangeCut why) {
  cut_ = why;
  ordered_.clear();
  scattered_.clear();
  cached_row_ = nullptr;
  stored_ = 0;
}

RangeBuilder::Row* RangeBuilder::find_row(std::uint64_t row) {
  const auto at = std::lower_bound(ordered_.begin(), ordered_.end(), row,
                                   [](const RangeRow& r, std::uint64_t index) { return r.index < index; });
  if (at != ordered_.end() && at->index == row) {
    return &at->cells;
  }
  const auto scattered = scattered_.find(row);
  return scattered == scattered_.end() ? nullptr : &scattered->second;
}

RangeBuilder::Row& RangeBuilder::row_at(std::uint64_t row) {
  if (cached_row_ != nullptr && cached_index_ == row) {
    return *cached_row_;
  }
  cached_index_ = row;
  if (ordered_.empty() || ordered_.back().index < row) {
    // Rows are mostly as wide as the one above: reserve that once. Reserved
    // room never exceeds the cells stored before it.
    const std::size_t hint = ordered_.empty() ? 0 : ordered_.back().cells.size();
    ordered_.push_back(RangeRow{static_cast<std::size_t>(row), {}});
    ordered_.back().cells.reserve(hint);
    cached_row_ = &ordered_.back().cells;
  } else if (Row* found = find_row(row); found != nullptr) {
    cached_row_ = found;
  } else {
    cached_row_ = &scattered_[row];
  }
  return *cached_row_;
}

void RangeBuilder::drop_rows_from(std::uint64_t first) {
  const auto from = std::lower_bound(ordered_.begin(), ordered_.end(), first,
                                     [](const RangeRow& r, std::uint64_t index) { return r.index < index; });
  for (auto it = from; it != ordered_.end(); ++it) {
    stored_ -= it->cells.size();
  }
  ordered_.erase(from, ordered_.end());
  const auto scattered = scattered_.lower_bound(first);
  for (auto it = scattered; it != scattered_.end(); ++it) {
    stored_ -= it->second.size();
  }
  scattered_.erase(scattered, scattered_.end());
  cached_row_ = nullptr;
}

bool RangeBuilder::charge_text(const Cell& value, std::uint64_t count) {
  const auto* text = std::get_if<std::string>(&value);
  if (text == nullptr || text->empty()) {
    return true;
  }
  const std::size_t room = limits_.max_text_bytes - text_bytes_;
  if (count > room / text->size()) {
    return false;
  }
  text_bytes_ += static_cast<std::size_t>(count) * text->size();
  return true;
}

bool RangeBuilder::charge_row_text(const Row& cells) {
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
      drop_rows_from(kept_end(top_, limits_.max_rows));
    }
    bottom_ = std::max(bottom_, last_row);
    left_ = std::min(left_, first_col);
    right_ = std::max(right_, last_col);
  }
  if (!storing()) {
    return;
  }
  const std::uint64_t width = right_ - left_ + 1;
  if (width > limits_.max_width) {
    cut(RangeCut::TooWide);
  } else if (width > limits_.max_cells) {
    cut(RangeCut::TooManyCells);
  }
}

void RangeBuilder::store(std::uint64_t row, std::uint64_t column, const Cell& value, std::uint64_t count) {
  if (!storing() || row >= kept_end(top_, limits_.max_rows)) {
    return;
  }
  if (count > limits_.max_cells - stored_ || !charge_text(value, count)) {
    cut(RangeCut::TooManyCells);
    return;
  }
  Row& cells = row_at(row);
  for (std::uint64_t i = 0; i < count; ++i) {
    cells.push_back(RangeCell{static_cast<std::uint32_t>(column + i), value});
  }
  stored_ += count;
}

std::expected<void, SpreadsheetError> RangeBuilder::add(std::uint64_t row, std::uint64_t column, Cell value,
                                                        std::uint64_t column_repeat) {
  if (std::holds_alternative<std::monostate>(value) || column_repeat == 0) {
    return {};
  }
  if (row > kMaxCellIndex || column > kMaxCellIndex || column_repeat - 1 > kMaxCellIndex - column) {
    return std::unexpected(out_of_bounds());
  }
  const std::uint64_t last = column + column_repeat - 1;
  if (last_used_ && last_row_ == row) {
    last_left_ = std::min(last_left_, column);
    last_right_ = std::max(last_right_, last);
  } else {
    last_used_ = true;
    last_row_ = row;
    last_left_ = column;
    last_right_ = last;
  }
  include(row, row, column, last);
  if (column_repeat == 1) {
    // The common case moves the value instead of copying it.
    if (storing() && row < kept_end(top_, limits_.max_rows)) {
      if (stored_ >= limits_.max_cells || !charge_text(value, 1)) {
        cut(RangeCut::TooManyCells);
      } else {
        row_at(row).emplace_back(static_cast<std::uint32_t>(column), std::move(value));
        ++stored_;
      }
    }
    return {};
  }
  store(row, column, value, column_repeat);
  return {};
}

std::expected<void, SpreadsheetError> RangeBuilder::repeat_row(std::uint64_t row, std::uint64_t count) {
  if (count == 0 || !last_used_ || last_row_ != row) {
    return {};
  }
  if (count > kMaxCellIndex - row) {
    return std::unexpected(out_of_bounds());
  }
  include(row + 1, row + count, last_left_, last_right_);
  const Row* source = find_row(row);
  if (source == nullptr) {
    return {};
  }
  const Row cells = *source;
  const std::uint64_t end = std::min(row + count + 1, kept_end(top_, limits_.max_rows));
  for (std::uint64_t r = row + 1; r < end && storing(); ++r) {
    if (cells.size() > limits_.max_cells - stored_ || !charge_row_text(cells)) {
      cut(RangeCut::TooManyCells);
      break;
    }
    Row& slot = row_at(r);
    slot.insert(slot.end(), cells.begin(), cells.end());
    stored_ += cells.size();
  }
  return {};
}

Range RangeBuilder::finish() && {
  if (!any_) {
    return Range();
  }
  std::vector<RangeRow> rows = std::move(ordered_);
  if (!scattered_.empty()) {
    for (auto& [index, cells] : scattered_) {
      rows.push_back(RangeRow{static_cast<std::size_t>(index), std::move(cells)});
    }
    scattered_.clear();
    std::sort(rows.begin(), rows.end(), [](const RangeRow& a, const RangeRow& b) { return a.index < b.index; });
  }
  for (RangeRow& row : rows) {
    auto& cells = row.cells;
    const auto by_column = [](const RangeCell& a, const RangeCell& b) { return a.column < b.column; };
    if (!std::is_sorted(cells.begin(), cells.end(), by_column)) {
      std::stable_sort(cells.begin(), cells.end(), by_column);
    }
    // Of several cells at one position the last placed wins.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i + 1 < cells.size() && cells[i + 1].column == cells[i].column) {
        continue;
      }
      if (kept != i) {
        cells[kept] = std::move(cells[i]);
      }
      cells[kept].column -= static_cast<std::uint32_t>(left_);
      ++kept;
    }
    cells.resize(kept);
    row.index -= static_cast<std::size_t>(top_);
  }
  return Range(static_cast<std::size_t>(right_ - left_ + 1), static_cast<std::size_t>(bottom_ - top_ + 1),
               std::move(rows), cut_);
}

}  // namespace corvane::import_export::spreadsheet
