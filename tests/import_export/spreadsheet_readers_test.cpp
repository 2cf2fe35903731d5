// The XLSX, ODS, XLSB and XLS readers on files written from the formats' layouts:
// one sample table read the same way by each, the edge cases of the tabular
// reading, and the commands that reach the readers.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import_export/finance_import.h"
#include "import_export/spreadsheet_fixture.h"
#include "import_export/tabular_fixture.h"
#include "import_export/tabular_read.h"
#include "import_export/xls_sample.h"

namespace corvane::import_export {
namespace {

using namespace testing;

// Builds workbook bytes in memory, writes them to the linked data folder and compares the whole
// reading with one expected string. The helper flattens headers and rows into bracketed groups and
// turns a failure into "error: " plus its text, so a good table and a refusal are checked by the
// same kind of comparison. Two tests go past the helper: one needs the table object for its row
// count and truncation flag, the other sends commands and looks at their JSON answers or the
// imported objects.
class SpreadsheetReaders : public TabularWorkspace {
 protected:
  // The file read as read_tabular_file answers it: "[a|b][c|d]…" or the error.
  std::string read(const std::string& name, const std::string& bytes, const TabularReadOptions& options = {}) {
    // The name matters as much as the bytes, because its extension, including its letter case,
    // decides how the reader is chosen.
    auto table = read_tabular_file(write(name, bytes), options);
    if (!table) {
      return "error: " + table.error();
    }
    // Fields are joined without escaping, so a cell that holds "|" or "]" would be ambiguous in
    // the result. A row with one empty field renders as "[]", the same as a row with no fields.
    const auto render = [](std::span<const std::string_view> fields) {
      std::string out = "[";
      for (std::size_t i = 0; i < fields.size(); ++i) {
        out += (i ? "|" : "") + std::string(fields[i]);
      }
      return out + "]";
    };
    // The header group comes first, so a file with a header and no rows gives a single group.
    std::string out = render(table->headers());
    for (std::size_t i = 0; i < table->row_count(); ++i) {
      out += render(table->row(i));
    }
    return out;
  }
};

TEST_F(SpreadsheetReaders, EachFormatReadsTheSampleTable) {
  // ODS has an expected column of its own because its date and time cells are stored as ISO text,
  // while the other three formats store serial numbers.
  struct Row {
    const char* label;
    const char* xlsx_xlsb_and_xls;
    const char* ods;
  };
  // Serial 45352 is the day 2024-03-01, and 12:30 is 12.5 / 24 = 0.5208333333333334 of a day. The
  // large and small numbers must come out in plain digits without an exponent. The UTF-8 literals
  // are split before "e" and "A" because a hex escape would otherwise take those letters as
  // further digits.
  const Row rows[] = {
      {"text", "plain", "plain"},
      {"non-ASCII", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC" "A", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC" "A"},
      {"multi-line", "one\ntwo", "one\ntwo"},
      {"integer", "42", "42"},
      {"decimal", "3.25", "3.25"},
      {"large", "1000000000000000000000", "1000000000000000000000"},
      {"small", "-0.0000001", "-0.0000001"},
      {"date", "45352", "2024-03-01"},
      {"time", "0.5208333333333334", "PT12H30M00S"},
      {"boolean", "true", "true"},
      {"division", "#DIV/0!", "#DIV/0!"},
      {"missing", "#N/A", "#N/A"},
      {"formula", "joined", "joined"},
      {"", "", ""},
      {"whole", "1", "1"},
  };
  std::string xlsx = "[Kind|Value]", ods = "[Kind|Value]";
  // The row with an empty label adds "[|]", so a blank row between filled ones must be kept rather
  // than skipped.
  for (const Row& row : rows) {
    xlsx += std::string("[") + row.label + "|" + row.xlsx_xlsb_and_xls + "]";
    ods += std::string("[") + row.label + "|" + row.ods + "]";
  }
  EXPECT_EQ(read("sample.xlsx", sample_xlsx()), xlsx);
  EXPECT_EQ(read("sample.xlsb", sample_xlsb()), xlsx);
  EXPECT_EQ(read("sample.xls", sample_xls()), xlsx);
  EXPECT_EQ(read("sample.ods", sample_ods()), ods);
}

// Taking 20 characters covers the 12 of "[Kind|Value]" and the 8 of "[text|pl", enough to show
// that the sample was read.
TEST_F(SpreadsheetReaders, DetectionByExtensionAndContent) {
  // An extension not in lower case tries each format in turn.
  EXPECT_EQ(read("upper.XLSX", sample_ods()).substr(0, 20), "[Kind|Value][text|pl");
  EXPECT_EQ(read("upper.Xlsb", sample_xlsb()).substr(0, 20), "[Kind|Value][text|pl");
  // Plain text fits none of the formats tried, so the general detection error is expected instead
  // of one reader's own message.
  EXPECT_EQ(read("text.XLS", "Kind,Value\n"), "error: Cannot detect file format");
  // A lower-case extension picks the reader, whose text is the answer.
  EXPECT_EQ(read("ods.xlsx", sample_ods()), "error: no workbook part in the package");
  // An XLSX package is a valid ZIP, so this refusal and the next come from what the archive holds,
  // while the text file after them already fails as an archive.
  EXPECT_EQ(read("xlsx.ods", sample_xlsx()), "error: not an ODS spreadsheet");
  EXPECT_EQ(read("xlsx.xlsb", sample_xlsx()), "error: not an XLSB workbook");
  EXPECT_EQ(read("text.xlsx", "a,b\n"), "error: not a ZIP archive");
}

TEST_F(SpreadsheetReaders, EdgesOfTheRange) {
  // Wraps row markup in a workbook with one sheet, so each case spells out just its cells.
  const auto sheet = [](const std::string& rows) { return xlsx_bytes({{"S", xlsx_sheet(rows)}}); };
  // The table spans the used cells, C2 to E4: row 1 and columns A and B are left out, and D2
  // becomes an empty field. Row 3 has no cells but lies inside the span and gives "[||]". Row 4
  // counts because D4 holds a string, though an empty one.
  EXPECT_EQ(read("gap.xlsx", sheet(R"(<row r="2"><c r="C2"><v>1</v></c><c r="E2"><v>2.5</v></c></row>)"
                                   R"(<row r="4"><c r="D4" t="str"><v></v></c></row>)")),
            "[1||2.5][||][||]");
  // A cell with a style and no value does not count as used, so the sheet is treated as empty.
  EXPECT_EQ(read("styled.xlsx", sheet(R"(<row r="1"><c r="A1" s="3"/></row>)")), "error: worksheet has no header");
  EXPECT_EQ(read("nosheet.xlsx", xlsx_bytes({})), "error: workbook has no sheets");
  EXPECT_EQ(read("nosheet.ods", ods_bytes("")), "error: workbook has no sheets");
  // The repeat counts declare a full sheet of empty cells, which must end as a missing header.
  EXPECT_EQ(read("empty.ods", ods_bytes(R"(<table:table table:name="E"><table:table-row table:number-rows-repeated="1048576"><table:table-cell table:number-columns-repeated="16384"/></table:table-row></table:table>)")),
            "error: worksheet has no header");
  // Column GS is number 7 * 26 + 19 = 201, one more than the default limit of 200.
  const std::string wide_sheet = sheet(R"(<row r="1"><c r="A1"><v>1</v></c><c r="GS1"><v>2</v></c></row>)");
  EXPECT_EQ(read("wide.xlsx", wide_sheet), "error: invalid column count");
  // The finance options accept the 201 columns. They need 200 separators where "[1|2]" has one,
  // hence 199 more characters.
  EXPECT_EQ(read("wide.xlsx", wide_sheet, kFinanceReadOptions).size(), std::string("[1|2]").size() + 199);
  // GR is column 200, the widest the default options accept, with 199 separators and so 198 more
  // characters than "[1|2]".
  EXPECT_EQ(read("narrow.xlsx", sheet(R"(<row r="1"><c r="A1"><v>1</v></c><c r="GR1"><v>2</v></c></row>)")).size(),
            std::string("[1|2]").size() + 198);
  // ODS text: spaces, tabs and line breaks inside paragraphs.
  EXPECT_EQ(read("spaces.ods", ods_bytes(R"(<table:table table:name="T"><table:table-row><table:table-cell office:value-type="string"><text:p>a<text:s text:c="3"/>b<text:tab/>c<text:line-break/>d<text:s/></text:p></table:table-cell></table:table-row></table:table>)")),
            "[a   b\tc\nd ]");
  // Cells without a reference follow the one before; _x escapes decode.
  EXPECT_EQ(read("order.xlsx", sheet(R"(<row><c t="inlineStr"><is><t>x_x005F_y_xD83D__xDE00_</t></is></c><c r="C1"><v>3</v></c><c><v>4</v></c></row>)")),
            "[x_y\xF0\x9F\x98\x80||3|4]");
  // An ISO date cell reads as stored; a rich string cell reads its text.
  EXPECT_EQ(read("iso.xlsx", sheet(R"(<row r="1"><c r="A1" t="d"><v>2024-03-01T09:30:00</v></c></row>)")),
            "[2024-03-01T09:30:00]");
  // The zero bytes are built from a count because a literal passed as a C string would end at its
  // first NUL.
  EXPECT_EQ(read("rich.xlsb", xlsb_bytes(xlsb_record(0, le32(0) + std::string(13, '\0')) +
                                             xlsb_cell(62, 0, std::string(1, '\1') + wide(u"rich")),
                                         {})),
            "[rich]");
  // A non-finite number in a file is refused.
  EXPECT_EQ(read("inf.xlsx", sheet(R"(<row r="1"><c r="A1"><v>inf</v></c></row>)")), "error: number is not finite");
  // A binary cell can carry NaN in its bits, while the XML case above spells infinity as text, so
  // both routes to a number need the check.
  EXPECT_EQ(read("nan.xlsb", xlsb_bytes(xlsb_record(0, le32(0) + std::string(13, '\0')) +
                                            xlsb_cell(5, 0, le64_double(std::numeric_limits<double>::quiet_NaN())),
                                        {})),
            "error: number is not finite");
}

TEST_F(SpreadsheetReaders, HostileFilesGiveAnErrorOrTheAnswer) {
  const std::string xlsx = sample_xlsx();
  // A ZIP keeps its central directory at the end, so half a file no longer has one.
  EXPECT_EQ(read("cut.xlsx", xlsx.substr(0, xlsx.size() / 2)), "error: not a ZIP archive");
  EXPECT_EQ(read("notxml.xlsx", xlsx_bytes({{"S", "this is not XML <"}})),
            "error: damaged XML in xl/worksheets/sheet1.xml");
  // The DTD alone causes the refusal: the worksheet does not even use the declared entity.
  EXPECT_EQ(read("dtd.xlsx", xlsx_bytes({{"S", "<!DOCTYPE x [<!ENTITY a \"aaaa\">]><worksheet/>"}})),
            "error: XML with a DTD");
  const std::string past_end = xlsb_record(0, le32(0) + std::string(13, '\0')) + xlsb_cell(6, 0, wide(u"ok"));
  // Dropping the last byte leaves the final record one byte shorter than it declares.
  EXPECT_EQ(read("past.xlsb", xlsb_bytes(past_end.substr(0, past_end.size() - 1) + "", {})),
            "error: record past the end of its stream");
  // The string claims 2,147,483,647 characters with two bytes behind it, so the count has to be
  // checked against the data that is there.
  EXPECT_EQ(read("count.xlsb", xlsb_bytes(xlsb_cell(6, 0, le32(0x7FFFFFFF) + "ab"), {})),
            "error: record past the end of its stream");
  // A few kilobytes declaring every cell of the largest sheet.
  const std::string everything = ods_bytes(
      R"(<table:table table:name="All"><table:table-row table:number-rows-repeated="1048576"><table:table-cell office:value-type="float" office:value="1" table:number-columns-repeated="16384"/></table:table-row></table:table>)");
  // Confirms that the input is small although it declares 1048576 * 16384 cells, about 17 billion.
  EXPECT_LT(everything.size(), 10'000u);
  // The default options stop at the 16384 columns. The finance options let that width through, so
  // the limit on cells has to catch it: 2000200 is 10,001 rows of 200 columns.
  EXPECT_EQ(read("all.ods", everything), "error: invalid column count");
  EXPECT_EQ(read("all.ods", everything, kFinanceReadOptions), "error: worksheet too large (max 2000200 cells)");
  // A tall one-column sheet repeated a million times keeps ten thousand rows.
  const std::string tall = ods_bytes(
      R"(<table:table table:name="All"><table:table-row table:number-rows-repeated="1048576"><table:table-cell office:value-type="float" office:value="7"/></table:table-row></table:table>)");
  // Read directly because the helper's string does not show whether the table was truncated.
  auto table = read_tabular_file(write("tall.ods", tall));
  ASSERT_TRUE(table) << table.error();
  // The header is not part of this count, so 10,001 of the repeated rows are used.
  EXPECT_EQ(table->row_count(), 10'000u);
  EXPECT_TRUE(table->truncated());
}

TEST_F(SpreadsheetReaders, CommandsReachEachReader) {
  exec("INSERT INTO types (name, schema) VALUES ('Task', '{}')");
  const std::string preview = call_path("preview_tabular", write("p.xlsx", sample_xlsx()));
  EXPECT_NE(preview.find(R"("headers":["Kind","Value"],"rows":[["text","plain"],)"), std::string::npos) << preview;
  // The 15 rows include the blank one.
  EXPECT_NE(preview.find(R"("total_rows":15,"truncated":false)"), std::string::npos) << preview;

  // The label "large" stands in the sixth data row, and the header counts as row 1, hence
  // importRow 7. The value stays a JSON string, so its 22 digits are not rounded as a double could
  // be.
  const std::string mapped = summary(call_path("import_mapped_tabular", write("m.xlsb", sample_xlsb()),
                                               R"("objectType":"task","mapping":[[0,"__title"],[1,"value"]])"));
  EXPECT_NE(mapped.find("task|large|{\"importRow\":7,\"status\":\"triage\",\"value\":\"1000000000000000000000\"}"),
            std::string::npos)
      << mapped;

  const std::string ods = ods_bytes(
      R"(<table:table table:name="F"><table:table-row><table:table-cell office:value-type="string"><text:p>Name</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Amount</text:p></table:table-cell></table:table-row>)"
      R"(<table:table-row><table:table-cell office:value-type="string"><text:p>Hosting</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="12.5"/></table:table-row></table:table>)");
  // The amount arrives as a JSON number, and the missing kind and status columns are filled with
  // "cost" and "planned".
  EXPECT_EQ(summary(call_path("import_finance_file", write("f.ods", ods), R"("parentId":")" + make_parent() + "\"")),
            "financial_entry|Hosting|{\"amount\":12.5,\"kind\":\"cost\",\"status\":\"planned\"}\n");
}

}  // namespace
}  // namespace corvane::import_export
