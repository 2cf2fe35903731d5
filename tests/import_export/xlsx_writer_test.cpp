/*
 * Runs the write_xlsx command on an ExportHome and checks both its answer and the files it leaves.
 * A test builds the JSON payload with xlsx_payload, expects either the quoted path of the workbook
 * or an error text and, where the content matters, pulls a part out of the archive through the
 * shell's unzip and searches its raw XML. Those checks are tied to the exact attribute order and
 * number spelling of the writer. Two tests also look at the folder after refused exports, because
 * a failed call must neither create nor replace a workbook.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include "import_export/export_fixture.h"
#include "import_export/xlsx_writer.h"

namespace corvane::import_export {
namespace {

using testing::ExportHome;
using testing::quoted;

// One member of the workbook's zip archive, as unzip prints it.
std::string archive_member(const std::filesystem::path& workbook, const std::string& member) {
  // Both names stand in single quotes for the shell, so neither may contain one. The error output
  // is discarded; a failed extraction shows only in the exit status.
  const std::string command = "unzip -p '" + workbook.string() + "' '" + member + "' 2>/dev/null";
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "popen failed";
    return out;
  }
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) {
    out.append(buf, n);
  }
  // Closed only after the pipe is drained, so unzip can finish writing. A member that is not in
  // the archive gives a nonzero status and fails here, not just in a later search of an empty
  // string.
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return out;
}

std::string sheet_xml(const std::filesystem::path& workbook) {
  return archive_member(workbook, "xl/worksheets/sheet1.xml");
}

// Only the filename is quoted here; headers and rows must already be JSON text, which lets a test
// send rows of its own shape.
std::string xlsx_payload(const std::string& filename, const std::string& headers, const std::string& rows) {
  return "{\"filename\":" + json::quote(filename) + ",\"headers\":" + headers + ",\"rows\":" + rows + "}";
}

TEST(XlsxWorkbook, NumbersOnlyUnderNumericHeadersAndOnlyWhenFinite) {
  ExportHome home;
  // The headers take sheet row 1, so these become rows 2 to 6. Columns A, C and D have numeric
  // headers, B does not, and the last two rows are shorter than the header row.
  const std::string rows = R"([
    ["12.5", "12.5", "5", "-1e3", "extra"],
    ["12,5", " 12", ".5", "5.", "x"],
    ["inf", "nan", "1e400", "0x10", "y"],
    ["", "+7", "1E-2"],
    ["-0"]
  ])";
  ASSERT_EQ(home.call("write_xlsx", xlsx_payload("Q1", R"(["Amount","Note","HOURS","Billable_Rate"])", rows)),
            quoted(home.exports() / "Q1.xlsx"));
  const std::string xml = sheet_xml(home.exports() / "Q1.xlsx");
  const auto number = [](const char* ref, const char* v) {
    return std::string("<c r=\"") + ref + "\"><v>" + v + "</v></c>";
  };
  const auto text = [](const char* ref, const char* t) {
    return std::string("<c r=\"") + ref + "\" t=\"inlineStr\"><is><t>" + t + "</t></is></c>";
  };
  // A text with a leading blank must carry this attribute, or a reader of the XML may drop the
  // blank.
  const auto spaced = [](const char* ref, const char* t) {
    return std::string("<c r=\"") + ref + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + t + "</t></is></c>";
  };
  // Numbers are expected in normalised form: -1e3 becomes -1000, .5 becomes 0.5 and 1E-2 becomes
  // 0.01, while -0 keeps its sign. 1e400 is beyond the range of a double and stays text, as do
  // 12,5 and 0x10.
  for (const std::string& cell :
       {text("A1", "Amount"), text("D1", "Billable_Rate"), number("A2", "12.5"), text("B2", "12.5"),
        number("C2", "5"), number("D2", "-1000"), text("A3", "12,5"), spaced("B3", " 12"), number("C3", "0.5"),
        number("D3", "5"), text("A4", "inf"), text("B4", "nan"), text("C4", "1e400"), text("D4", "0x10"),
        text("B5", "+7"), number("C5", "0.01"), number("A6", "-0")}) {
    EXPECT_NE(xml.find(cell), std::string::npos) << cell << "\n" << xml;
  }
  EXPECT_EQ(xml.find("extra"), std::string::npos) << "cells past the headers are dropped";
  // A cell reference opens with a quote and its column letter, so this would catch any cell in the
  // fifth column.
  EXPECT_EQ(xml.find("\"E"), std::string::npos);
  EXPECT_EQ(xml.find("INF"), std::string::npos);
  EXPECT_EQ(xml.find("NAN"), std::string::npos);
  EXPECT_NE(archive_member(home.exports() / "Q1.xlsx", "xl/workbook.xml").find("<sheet name=\"Finance\""),
            std::string::npos);
}

TEST(XlsxWorkbook, ColumnWidthsFollowTheLongestText) {
  ExportHome home;
  const std::string wide(300, 'w');
  const std::string rows = "[[\"a\", \"" + wide + "\", \"\xE6\x97\xA5\xE6\x9C\xAC\"], [\"abcdefghij\"]]";
  ASSERT_EQ(home.call("write_xlsx", xlsx_payload("w", R"(["Id","Long","Wide"])", rows)),
            quoted(home.exports() / "w.xlsx"));
  const std::string xml = sheet_xml(home.exports() / "w.xlsx");
  std::smatch cols;
  // The expected widths follow from the text: 10 characters in A give 10 + 1.7109375 = 11.7109375,
  // and 4 in C give 5.7109375. The 300 characters of B stop at 255.7109375.
  ASSERT_TRUE(std::regex_search(xml, cols, std::regex("<cols>(.*)</cols>"))) << xml;
  // "abcdefghij" is the longest text of A; B is capped; the two wide
  // characters of C count as four.
  EXPECT_EQ(cols[1].str(),
            "<col min=\"1\" max=\"1\" width=\"11.7109375\" customWidth=\"1\"/>"
            "<col min=\"2\" max=\"2\" width=\"255.7109375\" customWidth=\"1\"/>"
            "<col min=\"3\" max=\"3\" width=\"5.7109375\" customWidth=\"1\"/>");
  // Two wide characters count 2 each, a and é count 1 each: 4 + 2 = 6. The literal is split
  // because a hex escape would otherwise take the a as another digit.
  EXPECT_EQ(display_width("\xE6\x97\xA5\xE6\x9C\xAC" "a\xC3\xA9"), 6U);
  // Bytes that are not valid UTF-8 count one each.
  EXPECT_EQ(display_width(std::string("\xFF\xFE", 2)), 2U);
}

TEST(XlsxWorkbook, DimensionsAndNames) {
  ExportHome home;
  const std::string two_hundred = [] {
    json::Array headers;
    for (int i = 0; i < 200; ++i) headers.emplace_back("h" + std::to_string(i));
    return json::write(json::Value(std::move(headers)));
  }();
  const auto empty_rows = [](std::size_t n) {
    std::string rows = "[";
    for (std::size_t i = 0; i < n; ++i) rows += i == 0 ? "[]" : ",[]";
    return rows + "]";
  };
  // Cuts the closing bracket off the 200 headers and appends one more, which is a column too many.
  const std::string two_hundred_one = two_hundred.substr(0, two_hundred.size() - 1) + ",\"x\"]";
  for (const auto& [headers, rows] : {std::pair<std::string, std::string>{"[]", "[]"},
                                      {two_hundred_one, "[]"},
                                      {"[\"a\"]", empty_rows(kMaxWorkbookRows + 1)}}) {
    EXPECT_EQ(home.call("write_xlsx", xlsx_payload("dim", headers, rows)), "error: invalid spreadsheet dimensions");
  }
  EXPECT_EQ(home.exported(), std::vector<std::string>{}) << "not even the folder is made";
  // Both limits are inclusive and may be reached together.
  EXPECT_EQ(home.call("write_xlsx", xlsx_payload("max", two_hundred, empty_rows(kMaxWorkbookRows))),
            quoted(home.exports() / "max.xlsx"));

  // The extension is added unless the name already ends in it in either case, a slash becomes an
  // underscore, and an empty or blank name is accepted.
  for (const auto& [filename, written] : {std::pair<std::string, std::string>{"Q1.XLSX", "Q1.XLSX"},
                                          {"", ".xlsx"},
                                          {"a/b", "a_b.xlsx"},
                                          {" ", " .xlsx"}}) {
    EXPECT_EQ(home.call("write_xlsx", xlsx_payload(filename, "[\"a\"]", "[[\"1\"]]")),
              quoted(home.exports() / written));
  }
  EXPECT_EQ(home.exported(), (std::vector<std::string>{" .xlsx", ".xlsx", "Q1.XLSX", "a_b.xlsx", "max.xlsx"}));
  // The escaped NUL passes the JSON parser and is refused only as a file name.
  EXPECT_EQ(home.call("write_xlsx", R"({"filename":"n\u0000ul","headers":["a"],"rows":[]})"),
            "error: Invalid argument (os error 22)");
  EXPECT_EQ(home.call("write_xlsx", R"({"filename":"x","headers":["a"],"rows":[["1"],"2"]})"),
            "error: invalid args `rows` for command `write_xlsx`: invalid type: string \"2\", expected a sequence");
  EXPECT_EQ(home.call("write_xlsx", R"({"filename":"x","headers":["a"],"rows":[[1]]})"),
            "error: invalid args `rows` for command `write_xlsx`: invalid type: integer `1`, expected a string");
}

TEST(XlsxWorkbook, TooLongTextWritesNothing) {
  ExportHome home;
  ASSERT_EQ(home.call("write_xlsx", xlsx_payload("old", "[\"a\"]", "[[\"kept\"]]")), quoted(home.exports() / "old.xlsx"));
  const auto before = ExportHome::read(home.exports() / "old.xlsx");
  // 32,767 characters fit (two bytes each here); one more does not.
  std::string fits;
  for (int i = 0; i < 32767; ++i) fits += "\xC3\xA9";
  ASSERT_EQ(home.call("write_xlsx", xlsx_payload("fits", "[\"a\"]", "[[\"" + fits + "\"]]")),
            quoted(home.exports() / "fits.xlsx"));
  // The overlong cell comes after a good row and under the name of an existing workbook, so a
  // writer that replaced the file before checking the whole sheet would be caught.
  const std::string rows = "[[\"x\"], [\"" + fits + "\xC3\xA9\"]]";
  EXPECT_EQ(home.call("write_xlsx", xlsx_payload("old", "[\"a\"]", rows)),
            "error: String exceeds Excel's limit of 32,767 characters.");
  EXPECT_EQ(ExportHome::read(home.exports() / "old.xlsx"), before) << "the earlier file stays as it was";
  // No temporary file is left behind either.
  EXPECT_EQ(home.exported(), (std::vector<std::string>{"fits.xlsx", "old.xlsx"}));
}

}  // namespace
}  // namespace corvane::import_export
