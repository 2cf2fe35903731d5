/*
 * Checks how delimited text and workbooks turn into one table of headers and text rows, and how
 * the preview command answers with it. The tests climb in layers: the splitter alone, then
 * workbook_table over an in-memory workbook, then the choice of a reader by file name, and last
 * the whole command on files written to disk. The in-memory workbook fills a real range builder
 * under the limits it is handed, so the width, row and size rules run without a spreadsheet file.
 * The fake openers share one list of calls, which has to be emptied before each case.
 */
#include <bit>
#include <charconv>
#include <cmath>
#include <functional>
#include <random>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "import_export/delimited_text.h"
#include "import_export/spreadsheet/range_builder.h"
#include "import_export/spreadsheet/spreadsheet_reader.h"
#include "import_export/tabular_fixture.h"
#include "import_export/tabular_read.h"

namespace corvane::import_export {
namespace {

namespace ss = spreadsheet;

// Records as "[f1|f2][f3]".
std::string render(const Records& records) {
  // No records give an empty string, while a record with one empty field would give "[]", so the
  // two stay apart in the expected texts.
  std::string out;
  for (std::size_t r = 0; r < records.size(); ++r) {
    out += "[";
    const auto fields = records[r];
    for (std::size_t f = 0; f < fields.size(); ++f) {
      out += (f ? "|" : "") + std::string(fields[f]);
    }
    out += "]";
  }
  return out;
}

TEST(DelimitedText, SplitsByTheQuoteAndLineRules) {
  // Kept as a string of its own because a hex escape takes in every hex digit after it: written as
  // one literal, the "a" of a following "a," would become part of the last escape.
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* label;
    std::string text;
    char delimiter;
    std::string expected;
  };
  // A record is dropped when all its fields are empty, quoted or not, but a single space keeps it.
  // In the inch mark case the quote after 5 opens, so the comma and both line feeds are plain text
  // until the quote before w; w then joins the same field, and only the next comma splits, which
  // leaves two fields.
  const Case cases[] = {
      {"empty text", "", ',', ""},
      {"only blank lines and empty fields", "\n\r\n,,,\n\"\",\"\"\n", ',', ""},
      {"one space is a field", " \n", ',', "[ ]"},
      {"doubled quotes inside quotes", "\"a\"\"quoted\"\"word\",x", ',', "[a\"quoted\"word|x]"},
      {"a quote opens wherever it stands", "a\"b,c\"d,e", ',', "[ab,cd|e]"},
      {"stray inch mark runs to the next quote", "5\" screen,x\ny\nz\"w,v", ',', "[5 screen,x\ny\nzw|v]"},
      {"unclosed quote runs to the end", "a,\"b\nc", ',', "[a|b\nc]"},
      {"quoted CR, LF and delimiter kept", "\"1\r\n2,3\r4\",x", ',', "[1\r\n2,3\r4|x]"},
      {"CR LF, LF and lone CR end records", "a\r\nb\nc\rd", ',', "[a][b][c][d]"},
      {"CR CR drops the empty record", "a\r\rb", ',', "[a][b]"},
      {"no trailing line end needed", "a,b", ',', "[a|b]"},
      {"trailing delimiter gives an empty field", "a,\n", ',', "[a|]"},
      {"records keep their own lengths", "a,b,c\nd\n", ',', "[a|b|c][d]"},
      {"TSV splits on TAB only", "a,b\tc\n", '\t', "[a,b|c]"},
      {"CSV keeps TABs", "a\tb,c\n", ',', "[a\tb|c]"},
      {"BOM is not touched here", bom + "a," + bom + "b", ',', "[" + bom + "a|" + bom + "b]"},
      {"multibyte text passes", "caf\xC3\xA9,\xE2\x82\xAC\n", ',', "[caf\xC3\xA9|\xE2\x82\xAC]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(render(parse_delimited_text(c.text, c.delimiter)), c.expected);
  }
}

// An unquoted field points into the source, so the source text must live as long as the records.
// The field with a doubled quote loses one character, is no longer a run of the source, and needs
// storage that goes along with the records.
TEST(DelimitedText, RecordsOutliveAMoveAndViewTheSource) {
  const std::string text = "plain,\"quo\"\"ted\"\nx";
  Records moved = [&] { return parse_delimited_text(text, ','); }();
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[0][0].data(), text.data());  // unquoted: a view
  EXPECT_EQ(moved[0][1], "quo\"ted");
}

// ---------------------------------------------------------------- workbooks

// A workbook of one range given densely (`width` cells a row), built within
// the limits each call passes, as a reader does.
class FakeWorkbook : public ss::Workbook {
 public:
  std::vector<std::string> names;
  // Must be set above zero whenever cells is not empty, since the position of each cell comes from
  // dividing by it.
  std::size_t width = 0;
  std::vector<ss::Cell> cells;
  std::optional<ss::SpreadsheetError> error;
  // When set, places the cells instead of `cells`.
  std::function<void(ss::RangeBuilder&)> fill;
  // Sheet names in the order they were requested, including requests answered with an error.
  std::vector<std::string> asked;

  std::vector<std::string> sheet_names() override { return names; }
  std::expected<ss::Range, ss::SpreadsheetError> worksheet_range(std::string_view name,
                                                                 const ss::RangeLimits& limits) override {
    asked.emplace_back(name);
    if (error) {
      return std::unexpected(*error);
    }
    ss::RangeBuilder builder(limits);
    if (fill) {
      fill(builder);
    }
    // Index i lands in row i / width and column i % width: with width 2, cell 5 goes to row 2,
    // column 1. Each add has to succeed even in the tests with 201 columns or 10,002 rows, so
    // those limits show in the result of workbook_table and not here.
    for (std::size_t i = 0; i < cells.size(); ++i) {
      EXPECT_TRUE(builder.add(i / width, i % width, cells[i]));
    }
    return std::move(builder).finish();
  }
};

TEST(WorkbookTable, CellsBecomeText) {
  struct Case {
    ss::Cell cell;
    std::string text;
  };
  // Doubles print positionally, without an exponent, and whole ones without a decimal point. A
  // date serial prints as its plain number, whereas a date that arrives as text passes unchanged.
  const Case cases[] = {
      {std::monostate{}, ""},
      {std::int64_t{-42}, "-42"},
      {1.0, "1"},
      {2.0, "2"},
      {0.5, "0.5"},
      {-0.1, "-0.1"},
      {1e21, "1000000000000000000000"},
      {1.5e-7, "0.00000015"},
      {0.1 + 0.2, "0.30000000000000004"},
      {ss::DateSerial{45352.75}, "45352.75"},
      {std::string("2024-03-01T09:00:00"), "2024-03-01T09:00:00"},
      {true, "true"},
      {false, "false"},
      {ss::CellError::Div0, "#DIV/0!"},
      {ss::CellError::NA, "#N/A"},
      {ss::CellError::Name, "#NAME?"},
      {ss::CellError::Null, "#NULL!"},
      {ss::CellError::Num, "#NUM!"},
      {ss::CellError::Ref, "#REF!"},
      {ss::CellError::Value, "#VALUE!"},
      {ss::CellError::Data, "#DATA!"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cell_text(c.cell), c.text);
  }
}

// Numbers print as the library's shortest positional digits, whichever way
// they are found: short decimals near the limits of the quick way, values
// with no short decimal form, and a seeded sweep of both.
TEST(WorkbookTable, NumbersPrintAsTheShortestDigits) {
  // With no precision given, to_chars writes the fewest digits that read back as the same double.
  // In fixed form the largest double has 309 digits before the point and the smallest ones need a
  // little over 320 after it, so 400 characters are enough.
  const auto expected = [](double value) {
    char buffer[400];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr);
  };
  // Some literals have no double of their own: 9007199254740993 is 2^53 + 1 and is already rounded
  // to 9007199254740992 here, so both sides print the rounded value.
  std::vector<double> values = {0.0,       -0.0,         0.05,          -0.0001,      0.00015,     1234.5678,
                                -99.99,    8589934591.9999, 8589934592.5, 8589934593.0, 4503599627370497.0,
                                9007199254740993.0, 0.1 + 0.2, 1.0 / 3,   -2.675,      1e-5,        123456.7891};
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    // Whole numbers from -10^13 up to 10^13 - 1, then divided by a power of ten to get at most
    // five decimals: 1234567 / 100 gives 12345.67.
    const auto whole = static_cast<std::int64_t>(random() % 20'000'000'000'000) - 10'000'000'000'000;
    const double scale[] = {1, 10, 100, 1000, 10000, 100000};
    values.push_back(static_cast<double>(whole) / scale[random() % 6]);
    // Any 64-bit pattern may come up, infinities and NaN among them, which is why the loop below
    // skips values that are not finite.
    values.push_back(std::bit_cast<double>(random()));
  }
  for (double value : values) {
    if (std::isfinite(value)) {
      ASSERT_EQ(cell_text(ss::Cell(value)), expected(value)) << std::hexfloat << value;
    }
  }
}

TEST(WorkbookTable, FirstSheetWholeWidthBlankRowsKept) {
  FakeWorkbook book;
  book.names = {"First", "Second"};
  book.width = 2;
  // Eight cells at width 2 make a header and three data rows. The blank middle row still counts
  // and keeps its full width of two.
  book.cells = {std::string("A"), std::string("B"),  //
                std::int64_t{1}, std::monostate{},    //
                std::monostate{}, std::monostate{},   //
                true, ss::CellError::NA};
  auto table = workbook_table(book);
  ASSERT_TRUE(table) << table.error();
  EXPECT_EQ(book.asked, std::vector<std::string>{"First"});
  EXPECT_EQ(std::vector<std::string>(table->headers().begin(), table->headers().end()),
            (std::vector<std::string>{"A", "B"}));
  ASSERT_EQ(table->row_count(), 3u);
  EXPECT_EQ(std::string(table->row(0)[0]) + "/" + std::string(table->row(0)[1]), "1/");
  EXPECT_EQ(table->row(1).size(), 2u);
  EXPECT_EQ(std::string(table->row(2)[1]), "#N/A");
  EXPECT_FALSE(table->truncated());
}

// Each workbook gets one step further than the one before: no sheet to ask for, a sheet without
// cells, a range that fails with its own message passed on unchanged, and a header one column over
// the 200 allowed.
TEST(WorkbookTable, Refusals) {
  FakeWorkbook none;
  EXPECT_EQ(workbook_table(none).error(), "workbook has no sheets");
  FakeWorkbook empty;
  empty.names = {"S"};
  EXPECT_EQ(workbook_table(empty).error(), "worksheet has no header");
  FakeWorkbook broken;
  broken.names = {"S"};
  broken.error = ss::SpreadsheetError{"range unreadable"};
  EXPECT_EQ(workbook_table(broken).error(), "range unreadable");
  FakeWorkbook wide;
  wide.names = {"S"};
  wide.width = 201;
  wide.cells.assign(201, std::string("h"));
  EXPECT_EQ(workbook_table(wide).error(), "invalid column count");
}

TEST(WorkbookTable, LongSheetsKeepTenThousandRows) {
  FakeWorkbook book;
  book.names = {"S"};
  book.width = 1;
  // One header and 10,001 data rows, a single row more than is kept, so the cut must be reported.
  book.cells.assign(10'002, std::int64_t{7});
  auto table = workbook_table(book);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->row_count(), 10'000u);
  EXPECT_TRUE(table->truncated());
}

TEST(WorkbookTable, WithoutTheColumnRuleDataRowsEndAtTheirLastCell) {
  const TabularReadOptions every_column{.check_column_count = false};
  FakeWorkbook book;
  book.names = {"S"};
  book.width = 3;
  // Trailing empty cells go, leading ones stay: the last row keeps its empty first cell so that x
  // remains at index 1, under header b. A blank row shrinks to no cells but is still counted.
  book.cells = {std::string("a"), std::string("b"), std::string("c"),  //
                std::int64_t{1},  std::monostate{},  std::monostate{},   //
                std::monostate{}, std::monostate{},  std::monostate{},   //
                std::monostate{}, std::string("x"),  std::monostate{}};
  auto table = workbook_table(book, every_column);
  ASSERT_TRUE(table) << table.error();
  EXPECT_EQ(table->headers().size(), 3u);
  ASSERT_EQ(table->row_count(), 3u);
  EXPECT_EQ(table->row(0).size(), 1u);
  EXPECT_EQ(table->row(1).size(), 0u);
  ASSERT_EQ(table->row(2).size(), 2u);
  EXPECT_EQ(std::string(table->row(2)[1]), "x");

  // Sixteen thousand columns repeated down a million rows: refused by size,
  // not built.
  FakeWorkbook huge;
  huge.names = {"S"};
  huge.fill = [](ss::RangeBuilder& builder) {
    // The last argument repeats the cell across 16,384 columns. Repeated down the sheet, that is
    // about 17 billion cells against a limit of 2,000,200, which equals 200 columns times 10,001
    // rows with the header.
    ASSERT_TRUE(builder.add(0, 0, std::int64_t{1}, 16'384));
    ASSERT_TRUE(builder.repeat_row(0, 1'048'575));
  };
  EXPECT_EQ(workbook_table(huge, every_column).error(), "worksheet too large (max 2000200 cells)");
  // With the column rule on, the same sheet is refused for its width, so that answer comes ahead
  // of the size one.
  EXPECT_EQ(workbook_table(huge).error(), "invalid column count");

  // A wide header over short rows stays within the size.
  FakeWorkbook wide;
  wide.names = {"S"};
  // Size goes by the cells the rows really hold: 16,384 in the header plus one for each short row.
  // Counting the full rectangle, even for only 10,001 rows, would give over 163 million and a
  // refusal.
  wide.fill = [](ss::RangeBuilder& builder) {
    ASSERT_TRUE(builder.add(0, 0, std::string("h"), 16'384));
    ASSERT_TRUE(builder.add(1, 0, std::int64_t{2}));
    ASSERT_TRUE(builder.repeat_row(1, 20'000));
  };
  auto wide_table = workbook_table(wide, every_column);
  ASSERT_TRUE(wide_table) << wide_table.error();
  EXPECT_EQ(wide_table->headers().size(), 16'384u);
  EXPECT_EQ(wide_table->row_count(), 10'000u);
  EXPECT_TRUE(wide_table->truncated());
}

// A reader that opens only files whose name holds its tag, and records its calls.
std::vector<std::string> opened_by;
template <ss::Format F>
ss::OpenResult fake_open(const std::filesystem::path& path) {
  const std::string tag = fmt::format("fmt{}", static_cast<int>(F));
  // Noted before the name is checked, so refused attempts are listed too.
  opened_by.push_back(tag);
  if (path.filename().string().find(tag) == std::string::npos) {
    return std::unexpected(ss::SpreadsheetError{tag + " refused"});
  }
  return std::make_unique<FakeWorkbook>();
}

TEST(OpenWorkbook, ExtensionPicksTheReaderElseEachIsTriedInOrder) {
  // Listed in another order than the one expected below, where the fallback tries fmt0, fmt1,
  // fmt3. The order of attempts therefore does not follow this array.
  const ss::FormatReader readers[] = {{ss::Format::Ods, &fake_open<ss::Format::Ods>},
                                      {ss::Format::Xlsx, &fake_open<ss::Format::Xlsx>},
                                      {ss::Format::Xls, &fake_open<ss::Format::Xls>}};
  struct Case {
    std::string file;
    std::string outcome;  // "ok" or the error
    std::vector<std::string> tried;
  };
  // Only a lower-case extension picks a reader, and its refusal is then final: a-fmt1.ods never
  // reaches the reader that would accept it. A known extension without a reader here, as in
  // a.xlsb, fails with nothing tried. Other spellings such as .XLSX go through the readers until
  // one opens the file.
  const Case cases[] = {
      {"a.xlsx", "fmt1 refused", {"fmt1"}},
      {"a-fmt1.xlsx", "ok", {"fmt1"}},
      {"a-fmt1.ods", "fmt3 refused", {"fmt3"}},
      {"a.xlsb", "Cannot detect file format", {}},
      {"a-fmt3.XLSX", "ok", {"fmt0", "fmt1", "fmt3"}},
      {"a-fmt1.Xls", "ok", {"fmt0", "fmt1"}},
      {"a.XLS", "Cannot detect file format", {"fmt0", "fmt1", "fmt3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    opened_by.clear();
    auto opened = ss::open_workbook(c.file, readers);
    EXPECT_EQ(opened ? "ok" : opened.error().to_string(), c.outcome);
    EXPECT_EQ(opened_by, c.tried);
  }
}

// ---------------------------------------------------------------- the command

class PreviewTabular : public testing::TabularWorkspace {
 protected:
  std::string preview(const std::string& path) { return call_path("preview_tabular", path); }
};

// Headers are numbered from 0 (h0, h1) and data rows from 1 (r1, r2). A data row has one field
// however many columns the header has.
std::string lines(int rows, int columns = 1, const char* header = "h") {
  std::string out;
  for (int c = 0; c < columns; ++c) out += fmt::format("{}{}{}", c ? "," : "", header, c);
  out += "\n";
  for (int r = 1; r <= rows; ++r) out += fmt::format("r{}\n", r);
  return out;
}

TEST_F(PreviewTabular, AnswersHeadersFirstRowsAndCounts) {
  const std::string bom = "\xEF\xBB\xBF";
  EXPECT_EQ(preview(write("header.csv", "Name,Due\n")),
            R"({"headers":["Name","Due"],"rows":[],"total_rows":0,"truncated":false})");
  // Both marks ahead of id vanish from the header, while the one before y is cell content and
  // stays. The blank line between the records is not counted in total_rows.
  EXPECT_EQ(preview(write("bom.CSV", bom + bom + "id,x\r\n1," + bom + "y\r\n\r\n2,z")),
            R"({"headers":["id","x"],"rows":[["1",")" + bom + R"(y"],["2","z"]],"total_rows":2,"truncated":false})");
  EXPECT_EQ(preview(write("cells.tsv", "a\tb,c\n\"q\t1\"\n")),
            R"({"headers":["a","b,c"],"rows":[["q\t1"]],"total_rows":1,"truncated":false})");

  // Exactly at the row limit nothing is cut. The preview shows 20 rows, so index 19 holds r20,
  // while total_rows covers all that were read.
  auto parsed = json::parse(preview(write("full.csv", lines(10'000))));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->find("rows")->as_array().size(), 20u);
  EXPECT_EQ(json::write(parsed->find("rows")->as_array()[19]), R"(["r20"])");
  EXPECT_EQ(json::write(*parsed->find("total_rows")), "10000");
  EXPECT_EQ(json::write(*parsed->find("truncated")), "false");
  parsed = json::parse(preview(write("over.csv", lines(10'001))));
  ASSERT_TRUE(parsed);
  // Counts the rows kept, not those in the file: with 10,001 rows it stays at 10,000 and only
  // truncated tells of the rest.
  EXPECT_EQ(json::write(*parsed->find("total_rows")), "10000");
  EXPECT_EQ(json::write(*parsed->find("truncated")), "true");
}

TEST_F(PreviewTabular, RefusalsInTheirOrder) {
  // The widest header accepted, paired with the 201 columns refused below. A refusal is plain text
  // and not JSON, so the assertion stops the test before the lookup.
  auto wide = json::parse(preview(write("200.csv", lines(1, 200))));
  ASSERT_TRUE(wide && wide->is_object());
  EXPECT_EQ(wide->find("headers")->as_array().size(), 200u);
  struct Case {
    std::string path;
    std::string error;
  };
  // A file named just .csv counts as having no extension. The two damaged workbooks differ by
  // case: .xlsx goes straight to its reader and returns that reader's message, while .ODS falls
  // back to trying readers and ends in the general one.
  const Case cases[] = {
      {write("201.csv", lines(1, 201)), "invalid column count"},
      {write("empty.csv", ""), "file has no header"},
      {write("blank.csv", "\n\n,,,\n"), "file has no header"},
      {write("notes.txt", "a,b"), "supported formats: CSV, TSV, XLSX, XLS, XLSB and ODS"},
      {write("noext", "a,b"), "supported formats: CSV, TSV, XLSX, XLS, XLSB and ODS"},
      {write(".csv", "a,b"), "supported formats: CSV, TSV, XLSX, XLS, XLSB and ODS"},
      {write("latin1.csv", "caf\xE9"), "stream did not contain valid UTF-8"},
      {write("book.xlsx", "PK"), "not a ZIP archive"},
      {write("book.ODS", "PK"), "Cannot detect file format"},
      {(data / "missing.csv").string(),
       "cannot access " + (data / "missing.csv").string() + ": No such file or directory (os error 2)"},
      {home.file("outside.csv", "a").string(), "path is outside every folder you have linked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(preview(c.path), "error: " + c.error);
  }
  // Sent without a path, so the answer is about the arguments and names the missing key.
  EXPECT_EQ(call("preview_tabular", "{}"),
            "error: invalid args `path` for command `preview_tabular`: command preview_tabular missing "
            "required key path");
}

}  // namespace
}  // namespace corvane::import_export
