#include "import_export/spreadsheet/range_builder.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "import_export/spreadsheet/cell_values.h"
#include "import_export/tabular_read.h"

namespace corvane::import_export::spreadsheet {
namespace {

// The stored rows as "index:col=text,col=text;".
std::string render(const Range& range) {
  std::string out;
  for (const RangeRow& row : range.rows()) {
    out += std::to_string(row.index) + ":";
    for (std::size_t i = 0; i < row.cells.size(); ++i) {
      out += (i ? "," : "") + std::to_string(row.cells[i].column) + "=" + cell_text(row.cells[i].value);
    }
    out += ";";
  }
  return out;
}

TEST(RangeBuilder, BoundingBoxOfUsedCellsInAnyOrder) {
  RangeBuilder builder({});
  ASSERT_TRUE(builder.add(7, 4, std::string("late")));
  ASSERT_TRUE(builder.add(3, 2, std::int64_t{1}));
  ASSERT_TRUE(builder.add(3, 5, std::monostate{}));  // places nothing
  ASSERT_TRUE(builder.add(3, 3, true));
  ASSERT_TRUE(builder.add(3, 2, std::int64_t{2}));  // replaces the first
  const Range range = std::move(builder).finish();
  EXPECT_EQ(range.width(), 3u);
  EXPECT_EQ(range.height(), 5u);
  EXPECT_EQ(range.cut(), RangeCut::None);
  EXPECT_EQ(render(range), "0:0=2,1=true;4:2=late;");
  EXPECT_EQ(std::move(RangeBuilder({})).finish().height(), 0u);
}

// Rows arriving in order, out of order and revisited all land in their row,
// sorted, and a repeated row out of order is copied like any other.
TEST(RangeBuilder, RowsMixingOrderKeepEveryCell) {
  RangeLimits limits;
  limits.max_rows = 6;
  RangeBuilder builder(limits);
  ASSERT_TRUE(builder.add(2, 1, std::string("b")));
  ASSERT_TRUE(builder.add(5, 0, std::int64_t{5}));
  ASSERT_TRUE(builder.add(3, 2, std::string("c")));  // above the last row
  ASSERT_TRUE(builder.add(2, 0, std::string("a")));  // back to an earlier row
  ASSERT_TRUE(builder.add(3, 0, std::int64_t{3}));
  ASSERT_TRUE(builder.repeat_row(3, 1));  // row 4 copies row 3
  ASSERT_TRUE(builder.add(9, 0, true));
  ASSERT_TRUE(builder.add(5, 1, std::int64_t{6}));
  ASSERT_TRUE(builder.add(2, 1, std::string("B")));  // replaces "b"
  ASSERT_TRUE(builder.add(1, 0, false));             // new top: row 9 is past the kept rows
  const Range range = std::move(builder).finish();
  EXPECT_EQ(range.height(), 9u);
  EXPECT_EQ(render(range), "0:0=false;1:0=a,1=B;2:0=3,2=c;3:0=3,2=c;4:0=5,1=6;");
}

TEST(RangeBuilder, RepeatsAreMeasuredAndOnlyKeptRowsStored) {
  RangeLimits limits;
  limits.max_rows = 3;
  RangeBuilder builder(limits);
  ASSERT_TRUE(builder.add(0, 16'381, std::string("x"), 3));
  ASSERT_TRUE(builder.repeat_row(0, 1'048'575));
  const Range range = std::move(builder).finish();
  EXPECT_EQ(range.width(), 3u);
  EXPECT_EQ(range.height(), 1'048'576u);
  EXPECT_EQ(render(range), "0:0=x,1=x,2=x;1:0=x,1=x,2=x;2:0=x,1=x,2=x;");
}

TEST(RangeBuilder, LimitsCutTheRangeButKeepItsSize) {
  RangeLimits narrow;
  narrow.max_width = 200;
  RangeBuilder wide(narrow);
  ASSERT_TRUE(wide.add(0, 0, std::string("a")));
  ASSERT_TRUE(wide.add(5, 16'383, std::string("far"), 1));
  const Range cut_wide = std::move(wide).finish();
  EXPECT_EQ(cut_wide.cut(), RangeCut::TooWide);
  EXPECT_EQ(cut_wide.width(), 16'384u);
  EXPECT_EQ(cut_wide.height(), 6u);
  EXPECT_TRUE(cut_wide.rows().empty());

  RangeLimits few;
  few.max_cells = 10;
  RangeBuilder many(few);
  ASSERT_TRUE(many.add(0, 0, std::int64_t{1}, 4));
  ASSERT_TRUE(many.repeat_row(0, 1'000'000));
  const Range cut_many = std::move(many).finish();
  EXPECT_EQ(cut_many.cut(), RangeCut::TooManyCells);
  EXPECT_EQ(cut_many.height(), 1'000'001u);
  EXPECT_TRUE(cut_many.rows().empty());
}

TEST(RangeBuilder, ARowAboveTheTopDropsRowsNoLongerKept) {
  RangeLimits limits;
  limits.max_rows = 3;
  RangeBuilder builder(limits);
  for (std::uint64_t r = 5; r < 10; ++r) {
    ASSERT_TRUE(builder.add(r, 0, std::int64_t(r)));
  }
  ASSERT_TRUE(builder.add(4, 0, std::int64_t{4}));
  const Range range = std::move(builder).finish();
  EXPECT_EQ(range.height(), 6u);
  EXPECT_EQ(render(range), "0:0=4;1:0=5;2:0=6;");
}

// A row first stored out of order, then below a new top that dropped the
// rows after it, is still one row when it gets cells again.
TEST(RangeBuilder, ARowRevisitedAfterANewTopStaysOneRow) {
  RangeLimits limits;
  limits.max_rows = 7;
  RangeBuilder builder(limits);
  ASSERT_TRUE(builder.add(1, 0, std::int64_t{1}));
  ASSERT_TRUE(builder.add(7, 0, std::int64_t{7}));
  ASSERT_TRUE(builder.add(3, 0, std::string("a")));  // out of order
  ASSERT_TRUE(builder.add(0, 0, std::int64_t{0}));   // new top: row 7 is past the kept rows
  ASSERT_TRUE(builder.add(3, 1, std::string("b")));  // back to row 3
  const Range range = std::move(builder).finish();
  EXPECT_EQ(range.height(), 8u);
  EXPECT_EQ(render(range), "0:0=0;1:0=1;3:0=a,1=b;");
}

TEST(RangeBuilder, PositionsPastTheSheetAreRefused) {
  RangeBuilder builder({});
  EXPECT_EQ(builder.add(kMaxCellIndex + 1, 0, true).error().to_string(), kCellOutOfBoundsText);
  EXPECT_FALSE(builder.add(0, kMaxCellIndex, true, 2));
  ASSERT_TRUE(builder.add(kMaxCellIndex - 1, 0, true));
  EXPECT_FALSE(builder.repeat_row(kMaxCellIndex - 1, 2));
}

TEST(CellValues, RkNumbersErrorCodesAndUtf16) {
  EXPECT_EQ(cell_text(rk_number((123u << 2) | 0x2)), "123");
  EXPECT_EQ(cell_text(rk_number((12345u << 2) | 0x3)), "123.45");
  EXPECT_EQ(cell_text(rk_number(0xFFFFFFFEu & ~0x1u)), "-1");
  EXPECT_EQ(cell_text(rk_number(0x3FF00000u)), "1");           // 1.0 as a double
  EXPECT_EQ(cell_text(rk_number(0x3FF00000u | 0x1)), "0.01");  // 1.0 / 100
  EXPECT_EQ(cell_error_of_code(0x2A), CellError::NA);
  EXPECT_EQ(cell_error_of_code(0x07), CellError::Div0);
  EXPECT_FALSE(cell_error_of_code(0x01));
  EXPECT_FALSE(finite_number(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(finite_number(std::numeric_limits<double>::infinity()));
  std::string text;
  append_utf16le(text, std::string("A\0\xE9\0\x3D\xD8\x00\xDE\x00\xD8!", 11));
  EXPECT_EQ(text, "A\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD");
  // ASCII runs around other characters, appended to what is there.
  append_utf16le(text, std::string("a\0b\0\xE9\0c\0d\0", 10));
  EXPECT_EQ(text, "A\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD" "ab\xC3\xA9" "cd");
}

}  // namespace
}  // namespace corvane::import_export::spreadsheet
