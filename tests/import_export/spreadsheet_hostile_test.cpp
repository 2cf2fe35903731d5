// The readers on damaged and oversized files: every answer is a table or an
// error text, never a crash, a hang or unbounded memory.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "import_export/finance_import.h"
#include "import_export/spreadsheet_fixture.h"
#include "import_export/tabular_read.h"

namespace corvane::import_export {
namespace {

using namespace testing;

// A file in the temporary directory that is removed with the object. The process id in the name
// keeps test processes running side by side apart; within one process each live object needs its
// own name.
class ScratchFile {
 public:
  explicit ScratchFile(const std::string& name)
      : path_(std::filesystem::temp_directory_path() / ("corvane-" + std::to_string(::getpid()) + "-" + name)) {}
  ~ScratchFile() { std::filesystem::remove(path_); }
  // Replaces the earlier content. The stream is a temporary, so it is flushed and closed before
  // the path goes back to a reader.
  const std::filesystem::path& write(const std::string& bytes) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
    return path_;
  }

 private:
  std::filesystem::path path_;
};

// One random change: a byte flipped, the text cut, bytes inserted, a span
// removed or repeated.
std::string mutate(std::string bytes, std::mt19937& random) {
  // pick needs at least one choice: for 0 its upper bound n - 1 would wrap around.
  if (bytes.empty()) {
    return bytes;
  }
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  const std::size_t at = pick(bytes.size());
  // One to 16 bytes, clipped to what is left: at position 8 of 10 bytes, at most 2.
  const std::size_t span = std::min<std::size_t>(1 + pick(16), bytes.size() - at);
  switch (pick(5)) {
    case 0:
      bytes[at] = static_cast<char>(bytes[at] ^ (1 << pick(8)));
      break;
    case 1:
      bytes.resize(at);
      break;
    case 2:
      bytes.insert(at, std::string(1 + pick(4), static_cast<char>(pick(256))));
      break;
    case 3:
      bytes.erase(at, span);
      break;
    default:
      // The copy lands right before the original: "abcd" with "bc" repeated becomes "abcbcd".
      bytes.insert(at, bytes.substr(at, span));
      break;
  }
  return bytes;
}

// Reads the file both ways the commands do; only survival is checked here,
// the answers are the other tests' business.
void read_both_ways(const std::filesystem::path& path) {
  (void)read_tabular_file(path);
  (void)read_tabular_file(path, kFinanceReadOptions);
}

// Damages files at two depths. Parts changed before zipping sit in an intact archive, so the
// damage gets past the ZIP checks to the XML and record parsers; changes to finished archives
// strike the ZIP layer as well.
TEST(SpreadsheetHostile, MutatedFilesNeverCrashOrHang) {
  constexpr int kInnerMutations = 700;
  constexpr int kArchiveMutations = 300;
  // The fixed seed repeats the same mutations from run to run, so a failure can be reproduced.
  std::mt19937 random(20261214);
  const std::string sheet = xlsx_sheet(
      R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="inlineStr"><is><t>b_x0041_</t></is></c></row>)"
      R"(<row r="2"><c r="A2"><v>1.5</v></c><c r="B2" t="e"><v>#N/A</v></c><c t="b"><v>1</v></c></row>)");
  const std::string shared = "<si><r><t>a</t></r><rPh><t>p</t></rPh></si>";
  const std::string tables =
      R"(<table:table table:name="T"><table:table-row table:number-rows-repeated="3"><table:table-cell office:value-type="float" office:value="2" table:number-columns-repeated="4"/><table:table-cell office:value-type="string"><text:p>x<text:s text:c="2"/></text:p></table:table-cell></table:table-row></table:table>)";
  const std::string records = xlsb_record(0, le32(0) + std::string(13, '\0')) + xlsb_cell(7, 0, le32(0)) +
                              xlsb_cell(2, 1, le32((5u << 2) | 2u)) + xlsb_cell(6, 2, wide(u"t")) +
                              xlsb_record(0, le32(1) + std::string(13, '\0')) + xlsb_cell(5, 0, le64_double(0.5));
  // The last file takes all three formats in turn under one upper-case extension, so its name does
  // not tell what it holds.
  ScratchFile xlsx("m.xlsx"), ods("m.ods"), xlsb("m.xlsb"), unnamed("m.XLSX");
  for (int i = 0; i < kInnerMutations; ++i) {
    read_both_ways(xlsx.write(xlsx_bytes({{"S", mutate(sheet, random)}}, mutate(shared, random))));
    read_both_ways(ods.write(zip_bytes({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                        {"content.xml", mutate(ods_content(tables), random)}})));
    read_both_ways(xlsb.write(xlsb_bytes(mutate(records, random), {u"s"})));
  }
  const std::string archives[] = {sample_xlsx(), sample_ods(), sample_xlsb()};
  for (int i = 0; i < kArchiveMutations; ++i) {
    for (const std::string& archive : archives) {
      // mutate works on its own copy, so each round starts from the undamaged sample.
      read_both_ways(unnamed.write(mutate(archive, random)));
    }
  }
}

TEST(SpreadsheetHostile, ASheetInflatingPastOneGibibyteIsRefused) {
  // One byte more than 2^30, so the filler alone passes the limit.
  constexpr std::uint64_t kFiller = (std::uint64_t{1} << 30) + 1;
  const std::string bomb = xlsx_with_generated_sheet(
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)", kFiller,
      "</sheetData></worksheet>");
  // The archive itself stays under 8 MiB, which shows that the refusal comes from the inflated
  // size and not from the size of the file.
  EXPECT_LT(bomb.size(), std::size_t{8} << 20);
  ScratchFile file("bomb.xlsx");
  auto table = read_tabular_file(file.write(bomb));
  ASSERT_FALSE(table);
  EXPECT_EQ(table.error(), "archive inflates past 1 GiB");
}

}  // namespace
}  // namespace corvane::import_export
