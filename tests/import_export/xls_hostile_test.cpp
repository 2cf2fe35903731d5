// Damaged and hostile XLS files: each gives an error text or the ordinary
// answer, quickly and in bounded memory, and never crashes.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import_export/spreadsheet/compound_file.h"
#include "import_export/spreadsheet/xls_reader.h"
#include "import_export/spreadsheet/xls_text.h"
#include "import_export/tabular_read.h"
#include "import_export/xls_sample.h"

namespace corvane::import_export {
namespace {

namespace ss = spreadsheet;
namespace xw = testing::xls_writer;

// The limits read_tabular_file reads a first sheet with.
ss::RangeLimits tabular_limits() {
  ss::RangeLimits limits;
  // The extra row leaves room for the header, which is counted apart from the data rows.
  limits.max_rows = kMaxTabularRows + 1;
  limits.max_width = kMaxTabularColumns;
  limits.max_cells = kMaxWorkbookFields;
  return limits;
}

// Opens `file` and reads its first sheet: "ok {width}x{height} {stored rows}"
// or the error text.
std::string outcome(const std::string& file) {
  auto book = ss::open_xls_bytes(file);
  if (!book) {
    return book.error().message;
  }
  const auto names = (*book)->sheet_names();
  if (names.empty()) {
    return "no sheets";
  }
  auto range = (*book)->worksheet_range(names.front(), tabular_limits());
  if (!range) {
    return range.error().message;
  }
  // Width and height span the cells found, not the rows kept, so a sheet over a limit can answer
  // with a large size and few or no stored rows.
  return "ok " + std::to_string(range->width()) + "x" + std::to_string(range->height()) + " " +
         std::to_string(range->rows().size());
}

std::string one_sheet(const std::string& records, std::vector<xw::SharedString> strings = {}) {
  xw::WorkbookSpec spec;
  spec.shared_strings = std::move(strings);
  spec.sheets.push_back({"S", records});
  return xw::xls_file(spec);
}

void put_u32(std::string& bytes, std::size_t at, std::uint32_t v) {
  // Writes the value low byte first over bytes that already exist; the caller must keep at + 3
  // inside the string.
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

TEST(XlsHostile, DamagedFilesGiveErrorTexts) {
  xw::WorkbookSpec big = testing::sample_spec();
  // The 6000 bytes push the workbook stream past 4096, so compound_file chains it in the FAT. The
  // plain sample stays in the mini stream, and so the two loop cases cover both chain tables.
  big.extra_globals = xw::record(0x1234, std::string(6000, 'x'));
  // The last record of the sheet claims 200 bytes that the stream lacks.
  const std::string past_end = one_sheet(xw::label(0, 0, "a") + xw::Bytes().u16(0x0203).u16(200).u32(0).str());
  std::string huge_fat_count = testing::sample_xls();
  // In the header that compound_file writes, the FAT sector count sits at byte 44 and the
  // directory's first sector at byte 48.
  put_u32(huge_fat_count, 44, 0xFFFFFFFF);
  std::string far_directory = testing::sample_xls();
  put_u32(far_directory, 48, 0x7FFFFFFF);
  const std::string sample = testing::sample_xls();
  struct Case {
    const char* label;
    std::string file;
    std::string answer;
  };
  const Case cases[] = {
      {"record past its stream", past_end, "damaged workbook: record past the end of its stream"},
      {"FAT chain loop", xw::xls_file(big, {.loop_first_chain = true}), "damaged compound file: sector chain loops"},
      {"mini FAT chain loop", testing::sample_xls({.loop_first_chain = true}),
       "damaged compound file: sector chain loops"},
      {"FAT sector count past the file", huge_fat_count, "damaged compound file: more FAT sectors than the file holds"},
      {"directory past the file", far_directory, "damaged compound file: sector out of range"},
      {"shared string index past the table", one_sheet(xw::label_sst(0, 0, 0, 1), {{"only"}}),
       "damaged workbook: shared string index out of range"},
      {"header only", sample.substr(0, 512), "damaged compound file: no sectors"},
      {"half a file", sample.substr(0, sample.size() / 2), "damaged compound file: sector out of range"},
      {"empty", "", "not a compound file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(outcome(c.file), c.answer);
  }
}

TEST(XlsHostile, DeclaredCountsAreNotTrusted) {
  xw::WorkbookSpec huge_sst = testing::sample_spec();
  // Changes the declared count alone; the strings written stay the same. The answer is 16 rows
  // high with 15 stored, because the sample's blank row keeps no cell.
  huge_sst.declared_unique = 0x80000000u;
  const std::string declared_dimension =
      one_sheet(xw::dimension(0, 65536, 0, 256) + xw::label(0, 0, "a") + xw::label(1, 1, "b"));
  // The far cell makes the range 65536 columns wide, beyond max_width, so no row is built and even
  // the cell in row 0 is not kept.
  const std::string far_corners = one_sheet(xw::label(0, 0, "a") + xw::label(65535, 65535, "z"));
  // Four columns are within the limit, but row 65535 lies past max_rows: the row of "a" is stored,
  // while the height still counts to 65536.
  const std::string tall = one_sheet(xw::label(0, 0, "a") + xw::label(65535, 3, "z"));
  // 255 columns exceed max_width, so 2000 rows of these numbers give a size and no stored rows.
  std::vector<std::pair<unsigned, std::uint32_t>> run(255, {0, xw::rk_integer(1)});
  std::string long_rows;
  for (unsigned r = 0; r < 2000; ++r) long_rows += xw::mulrk(r, 0, run);
  struct Case {
    const char* label;
    std::string file;
    std::string answer;
  };
  const Case cases[] = {
      {"SST counting 2^31 strings", xw::xls_file(huge_sst), "ok 2x16 15"},
      {"dimension of the whole sheet", declared_dimension, "ok 2x2 2"},
      {"cells at opposite corners", far_corners, "ok 65536x65536 0"},
      {"65536 rows, 10001 built", tall, "ok 4x65536 1"},
      {"255 columns of numbers", one_sheet(long_rows), "ok 255x2000 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(outcome(c.file), c.answer);
  }
}

TEST(XlsText, CharactersRunOnAcrossContinueRecordsWithTheirOwnFlags) {
  // "abcé😀": compressed "ab", then wide "cé" and the surrogate pair split
  // across a third part; then a rich string whose runs straddle a join.
  const std::string first("\x06\x00\x00" "ab", 5);
  // The literal breaks after \x01 because a hex escape runs on through hex digits and would
  // swallow the "c". The lengths are given by hand since the data holds zero bytes.
  const std::string second("\x01" "c\x00\xE9\x00\x3D\xD8", 7);
  // The flags byte 1 precedes the low surrogate DE00, the sixth and last unit of the first string.
  // The next header declares two characters, flag 8 and one run; two of that run's four bytes end
  // this part.
  const std::string third("\x01\x00\xDE" "\x02\x00\x08\x01\x00" "xy" "\x00\x00", 12);
  // The run's other two bytes open this part with no flags byte before them, as that byte is
  // repeated for split characters only. The header of a third string follows.
  const std::string fourth("\x00\x00" "\x05\x00\x00", 5);
  ss::ContinuedData data({first, second, third, fourth});
  std::string a, b;
  // Reading goes on from where the last string ended, so "xy" comes out right only if exactly six
  // units were taken here.
  ASSERT_TRUE(data.rich_string(a));
  EXPECT_EQ(a, "abc\xC3\xA9\xF0\x9F\x98\x80");
  ASSERT_TRUE(data.rich_string(b));
  EXPECT_EQ(b, "xy");
  std::string cut;
  EXPECT_FALSE(data.rich_string(cut));  // declares five characters, holds none
}

// Flips, cuts and length changes of sample workbooks never crash or hang.
TEST(XlsHostile, MutatedWorkbooksNeverCrash) {
  xw::WorkbookSpec big = testing::sample_spec();
  big.extra_globals = xw::record(0x1234, std::string(5000, 'x'));
  const std::vector<std::string> seeds = {testing::sample_xls(), testing::sample_xls({.sector_shift = 12}),
                                          xw::xls_file(big)};
  // The fixed seed repeats the same sequence of edits in each run, so a failing round can be found
  // again by its traced index.
  std::mt19937 random(20261214);
  // Gives 0 to n - 1. n must not be zero, as n - 1 would wrap to the largest size.
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  constexpr int kMutations = 3000;
  constexpr std::uint32_t kExtremes[] = {0, 1, 0x7FFF, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF};
  std::size_t opened = 0;
  for (int i = 0; i < kMutations; ++i) {
    std::string file = seeds[i % seeds.size()];
    const int edits = 1 + static_cast<int>(pick(3));
    // An earlier cut may leave almost nothing. Stopping at 8 bytes keeps the argument of the next
    // pick above zero and leaves put_u32 its four bytes.
    for (int e = 0; e < edits && file.size() > 8; ++e) {
      const std::size_t at = pick(file.size() - 4);
      switch (pick(4)) {
        case 0:  // bit flips
          file[at] = static_cast<char>(file[at] ^ (1 << pick(8)));
          break;
        case 1:  // a cut
          file.resize(at);
          break;
        case 2:  // a length or sector number set to an extreme
          put_u32(file, at, kExtremes[pick(std::size(kExtremes))]);
          break;
        default:  // bytes inserted or removed, moving what follows
          if (pick(2) == 0) {
            file.insert(at, std::string(1 + pick(8), static_cast<char>(pick(256))));
          } else {
            // The count may reach past the end of the string; erase then stops there.
            file.erase(at, 1 + pick(8));
          }
          break;
      }
    }
    SCOPED_TRACE(i);
    if (outcome(file).starts_with("ok")) ++opened;
  }
  // Some mutations leave the workbook readable; most do not.
  EXPECT_GT(opened, 0u);
  EXPECT_LT(opened, static_cast<std::size_t>(kMutations));
}

}  // namespace
}  // namespace corvane::import_export
