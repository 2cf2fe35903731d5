/*
 * Checks the XLS reader on workbooks built in memory, both through its own interface and through
 * the tabular layer above it. The tests describe a workbook as cell records or a spec and turn it
 * into file bytes. They then either open the bytes directly to look at sheet names and cell kinds,
 * or write them to a temporary directory and read the path back. The fixture flattens the
 * resulting table or error into one string, so one comparison covers header, rows and empty
 * fields. The last test sends files through the preview command and checks its answer.
 */
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/json.h"
#include "db/schema_fixture.h"
#include "import_export/spreadsheet/xls_reader.h"
#include "import_export/tabular_fixture.h"
#include "import_export/tabular_read.h"
#include "import_export/xls_sample.h"

namespace corvane::import_export {
namespace {

namespace ss = spreadsheet;
namespace xw = testing::xls_writer;

// A table as "[a|b][c|d]": the header first, then each kept row.
std::string render(const TabularTable& table) {
  std::string out;
  const auto add = [&](std::span<const std::string_view> fields) {
    out += "[";
    // The separator goes before each field but the first, so an empty field still shows: three
    // fields with an empty middle one give "h||j".
    for (std::size_t i = 0; i < fields.size(); ++i) out += (i ? "|" : "") + std::string(fields[i]);
    out += "]";
  };
  add(table.headers());
  for (std::size_t r = 0; r < table.row_count(); ++r) add(table.row(r));
  return out;
}

std::string expected_sample() {
  std::string out = "[Kind|Value]";
  for (const auto& row : testing::sample_rows()) out += "[" + row.label + "|" + row.expected + "]";
  return out;
}

class XlsFiles : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = dir.file(name);
    // Binary mode keeps newline bytes in the workbook from being translated. The unnamed stream is
    // destroyed at the end of this statement, which flushes and closes the file before a reader
    // opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // read_tabular_file's table as text, or "error: …".
  std::string read(const std::string& name, const std::string& bytes) {
    auto table = read_tabular_file(write(name, bytes));
    return table ? render(*table) : "error: " + table.error();
  }
  db::testing::TempDir dir;
};

// A one-sheet BIFF8 workbook holding `records`.
std::string one_sheet(const std::string& records, std::vector<xw::SharedString> strings = {}) {
  xw::WorkbookSpec spec;
  spec.shared_strings = std::move(strings);
  spec.sheets.push_back({"S", records});
  return xw::xls_file(spec);
}

// The same table must come out whatever the container does. The default spec also splits the
// shared strings every 23 bytes, while the 8224 case keeps them in one record.
TEST_F(XlsFiles, SampleReadsAsTextInEveryContainerLayout) {
  xw::WorkbookSpec big = testing::sample_spec();
  // An unknown record this large moves the stream out of the mini stream.
  big.extra_globals = xw::record(0x1234, std::string(6000, 'x'));
  struct Case {
    const char* label;
    std::string file;
  };
  const Case cases[] = {
      {"512-byte sectors, mini stream", testing::sample_xls()},
      {"4096-byte sectors, mini stream", testing::sample_xls({.sector_shift = 12})},
      {"512-byte sectors, FAT stream", xw::xls_file(big)},
      {"4096-byte sectors, FAT stream", xw::xls_file(big, {.sector_shift = 12})},
      {"one SST record", xw::xls_file(testing::sample_spec(8224))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(read("sample.xls", c.file), expected_sample());
  }
}

TEST(XlsReader, CellsKeepTheirKinds) {
  auto book = ss::open_xls_bytes(testing::sample_xls());
  ASSERT_TRUE(book) << book.error().message;
  auto range = (*book)->worksheet_range("Data", {});
  ASSERT_TRUE(range) << range.error().message;
  EXPECT_EQ(range->width(), 2u);
  // The header row adds one to the data rows. The blank row counts in the height as it lies
  // between rows that hold cells.
  EXPECT_EQ(range->height(), testing::sample_rows().size() + 1);
  // Variant index of column B by row: 1 integer, 2 double, 3 date serial,
  // 4 text, 5 boolean, 6 error.
  std::map<std::size_t, std::size_t> kinds;
  for (const ss::RangeRow& row : range->rows()) {
    for (const ss::RangeCell& cell : row.cells) {
      // Column A holds labels and is passed over. A row without a cell in column B leaves no entry
      // in the map.
      if (cell.column == 1) kinds[row.index] = cell.value.index();
    }
  }
  // Row 14 is absent because blank cells are not stored. Row 4 is an RK integer and row 15 a
  // NUMBER record of 1.0, so the whole number in row 15 stays a double.
  const std::map<std::size_t, std::size_t> expected = {
      {0, 4}, {1, 4}, {2, 4}, {3, 4},  {4, 1},  {5, 2},  {6, 2},  {7, 2},
      {8, 3}, {9, 3}, {10, 5}, {11, 6}, {12, 6}, {13, 4}, {15, 2}};
  EXPECT_EQ(kinds, expected);
}

TEST_F(XlsFiles, EveryValueRecordReads) {
  // The RK values cover both encodings with and without the factor of 100: -1234 reads as -12.34
  // and 1250.0 as 12.5. The date format does not change the text of 45352.5.
  const std::string records =
      xw::label(0, 0, "a") + xw::mulrk(0, 1, {{xw::kXfGeneral, xw::rk_integer(-1234, true)},
                                              {xw::kXfGeneral, xw::rk_double(2.5)},
                                              {xw::kXfDate, xw::rk_double(45352.5)},
                                              {xw::kXfGeneral, xw::rk_double(1250.0, true)}}) +
      xw::formula_number(1, 0, xw::kXfGeneral, 2.0) + xw::formula_special(1, 1, 1, 0) +
      xw::formula_special(1, 2, 3) + xw::formula_special(1, 3, 2, 0x17) +
      // A STRING record without a formula before it is not a cell.
      xw::string_result("stray") + xw::error(1, 4, 0x1D) + xw::error(2, 0, 0x00) + xw::error(2, 1, 0x0F) +
      xw::error(2, 2, 0x24) + xw::error(2, 3, 0x2B);
  // The third field of the second row is the formula's empty string. The last row has four cells
  // in a range five wide, hence the trailing separator.
  EXPECT_EQ(read("values.xls", one_sheet(records)),
            "[a|-12.34|2.5|45352.5|12.5][2|false||#REF!|#NAME?][#NULL!|#VALUE!|#NUM!|#DATA!|]");
}

TEST_F(XlsFiles, SheetsAreWorksheetsInTheirOrder) {
  xw::WorkbookSpec spec;
  spec.shared_strings = {{"first"}, {"second"}};
  // A chart embedded in the sheet nests a substream whose records are not cells.
  const std::string embedded = xw::bof(xw::kChart) + xw::number(5, 5, 0, 9) + xw::eof();
  // The chart comes first in the file but is no worksheet, so "Data" is the first sheet read. If
  // the embedded number at row 5, column 5 counted as a cell, the result would be six columns
  // wide.
  spec.sheets = {{"Chart", "", 2},
                 {"Data", xw::label_sst(0, 0, 0, 0) + embedded},
                 {"Second", xw::label_sst(0, 0, 0, 1)}};
  auto book = ss::open_xls_bytes(xw::xls_file(spec));
  ASSERT_TRUE(book);
  EXPECT_EQ((*book)->sheet_names(), (std::vector<std::string>{"Data", "Second"}));
  EXPECT_EQ((*book)->worksheet_range("Chart", {}).error().message, "sheet not found: Chart");
  EXPECT_EQ(read("sheets.xls", xw::xls_file(spec)), "[first]");
}

TEST_F(XlsFiles, OlderWorkbooksReadTextInTheirCodePage) {
  xw::WorkbookSpec spec;
  spec.biff5 = true;
  spec.code_page = 1251;
  // "Лист" and "Привет" in Windows-1251.
  spec.sheets = {{"\xCB\xE8\xF1\xF2", xw::label_biff5(0, 0, "\xCF\xF0\xE8\xE2\xE5\xF2") +
                                          xw::number(1, 0, xw::kXfGeneral, 0.25)}};
  auto book = ss::open_xls_bytes(xw::xls_file(spec));
  ASSERT_TRUE(book) << book.error().message;
  EXPECT_EQ((*book)->sheet_names(), std::vector<std::string>{"\xD0\x9B\xD0\xB8\xD1\x81\xD1\x82"});
  EXPECT_EQ(read("old.xls", xw::xls_file(spec)), "[\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82][0.25]");
  // Changes nothing but the declared code page, so the error comes from that number and not from
  // the text.
  spec.code_page = 4242;
  EXPECT_EQ(read("odd.xls", xw::xls_file(spec)), "error: unsupported code page 4242");
}

TEST_F(XlsFiles, TheWorkbookStreamIsPreferredToTheOlderOne) {
  const std::string biff8 = xw::workbook_stream(testing::sample_spec());
  xw::WorkbookSpec old;
  old.biff5 = true;
  old.sheets = {{"Old", xw::label_biff5(0, 0, "old")}};
  // "Book" is listed first, so the order of the streams does not decide. The capitals in
  // "WORKBOOK" show that the name matches whatever its case.
  const std::string file = xw::compound_file({{"Book", xw::workbook_stream(old)}, {"WORKBOOK", biff8}});
  EXPECT_EQ(read("both.xls", file), expected_sample());
}

TEST_F(XlsFiles, EdgeCasesAnswerThePartsTexts) {
  // Columns count from zero: a cell in column 200 makes the sheet 201 wide, and one in column 199
  // makes it 200 wide, the widest accepted.
  std::string wide = xw::label(0, 0, "a") + xw::label(0, 200, "z");
  std::string widest = xw::label(0, 0, "a") + xw::label(0, 199, "z");
  xw::WorkbookSpec chart_only;
  chart_only.sheets = {{"Chart", "", 2}};
  xw::WorkbookSpec encrypted = testing::sample_spec();
  // The record goes right after the globals' BOF, ahead of the sheet list and the shared strings.
  encrypted.extra_globals = xw::record(xw::kFilePass, xw::Bytes().u16(1).zeros(52).str());
  std::string biff4 = xw::record(0x0409, xw::Bytes().u16(0).u16(0x10).str());
  struct Case {
    const char* label;
    std::string name;
    std::string bytes;
    std::string answer;
  };
  // The two files named .XLS show that the upper-case extension does not select the reader by
  // itself, while the sample's content does. Formatted blanks count as no cells, which leaves the
  // "empty sheet" without a header.
  const Case cases[] = {
      {"text named .XLS", "t.XLS", "a,b\n1,2\n", "error: Cannot detect file format"},
      {"text named .xls", "t.xls", "a,b\n1,2\n", "error: not a compound file"},
      {"sample named .XLS", "s.XLS", testing::sample_xls(), expected_sample()},
      {"no worksheets", "c.xls", xw::xls_file(chart_only), "error: workbook has no sheets"},
      {"empty sheet", "e.xls", one_sheet(xw::blank(0, 0, 0) + xw::mulblank(3, 0, 4)),
       "error: worksheet has no header"},
      {"201 wide", "w.xls", one_sheet(wide), "error: invalid column count"},
      {"200 wide", "w200.xls", one_sheet(widest), "[a" + std::string(198, '|') + "|z]"},
      {"empty cell in the range", "g.xls", one_sheet(xw::label(0, 0, "h") + xw::label(0, 2, "j") + xw::number(1, 1, 0, 1.0)),
       "[h||j][|1|]"},
      {"encrypted", "x.xls", xw::xls_file(encrypted), "error: workbook is encrypted"},
      {"BIFF4", "4.xls", xw::compound_file({{"Workbook", biff4}}), "error: unsupported XLS version"},
      {"no workbook stream", "n.xls", xw::compound_file({{"Other", "x"}}), "error: workbook stream not found"},
      {"infinite number", "i.xls", one_sheet(xw::number(0, 0, 0, std::numeric_limits<double>::infinity())), "error: number is not finite"},
      {"NaN as RK", "k.xls", one_sheet(xw::rk(0, 0, 0, 0x7FF80000)), "error: number is not finite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(read(c.name, c.bytes), c.answer);
  }
}

TEST_F(XlsFiles, LongSheetsKeepTenThousandDataRows) {
  // Gives a header in row 0 and the numbers 1 to count below it, so the value of a data row equals
  // its sheet row.
  const auto rows = [](unsigned count) {
    std::string r = xw::label(0, 0, "n");
    for (unsigned i = 1; i <= count; ++i) r += xw::rk(i, 0, 0, xw::rk_integer(static_cast<std::int32_t>(i)));
    return one_sheet(r);
  };
  auto exact = read_tabular_file(write("exact.xls", rows(10'000)));
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(exact->row_count(), 10'000u);
  EXPECT_FALSE(exact->truncated());
  auto over = read_tabular_file(write("over.xls", rows(10'001)));
  ASSERT_TRUE(over) << over.error();
  EXPECT_EQ(over->row_count(), 10'000u);
  // Rows count from zero, so index 9999 is the last one kept and holds 10000; the row holding
  // 10001 is the one dropped.
  EXPECT_EQ(std::string(over->row(9'999)[0]), "10000");
  EXPECT_TRUE(over->truncated());
}

class XlsPreview : public testing::TabularWorkspace {};

TEST_F(XlsPreview, PreviewsALinkedWorkbookThroughTheCommand) {
  auto answer = json::parse(call_path("preview_tabular", write("book.xls", testing::sample_xls())));
  ASSERT_TRUE(answer && answer->is_object());
  EXPECT_EQ(json::write(*answer->find("headers")), R"(["Kind","Value"])");
  const auto& rows = answer->find("rows")->as_array();
  ASSERT_EQ(rows.size(), testing::sample_rows().size());
  EXPECT_EQ(json::write(rows[2]), R"(["multi-line","one\ntwo"])");
  // Index 13 is the blank row of the sample: it stays in the preview as two empty texts, and the
  // total of 15 includes it.
  EXPECT_EQ(json::write(rows[13]), R"(["",""])");
  EXPECT_EQ(json::write(*answer->find("total_rows")), "15");
  EXPECT_EQ(call_path("preview_tabular", write("bad.xls", "plain text")), "error: not a compound file");
}

}  // namespace
}  // namespace corvane::import_export
