// Workbooks that inflate to gigabytes are refused by what they declare, in
// well under a second of CPU, by the preview and by each import; and a long
// import leaves the thread that answers commands free.
#include <sys/resource.h>

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/raw_zip.h"
#include "import_export/spreadsheet_fixture.h"
#include "import_export/tabular_fixture.h"

namespace corvane::import_export {
namespace {

using corvane::testing::bomb_member;
using corvane::testing::deflated_member;
using corvane::testing::raw_zip;
using corvane::testing::RawZipMember;
using corvane::testing::stored_member;

// Wraps one oversized ZIP member in an otherwise ordinary XLSX or ODS package and sends the file
// to the preview and import commands, comparing the error text and the CPU time spent. The second
// test builds a large but valid ODS sheet, starts its import without waiting and calls another
// command meanwhile. Both go through the fixture's command handle, so the readers are exercised
// the way the application reaches them.
constexpr const char* kSheetHead =
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
constexpr const char* kSheetTail = "</sheetData></worksheet>";
constexpr std::uint32_t kBombMiB = 3000;  // about 3 GB inflated, about 3 MB on disk

// Counts user and system time over the threads of the process, so work done on a background thread
// is included while time spent waiting is not.
double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The frame supplies the other parts of the package, so the member passed in must bear the sheet's
// own path, xl/worksheets/sheet1.xml.
std::string xlsx_around(RawZipMember sheet) {
  std::vector<RawZipMember> members;
  for (const auto& [name, text] : testing::xlsx_frame()) {
    members.push_back(deflated_member(name, text));
  }
  members.push_back(std::move(sheet));
  return raw_zip(members);
}

// ODF packages put the mimetype entry first and uncompressed, which is why it is stored rather
// than deflated.
std::string ods_around(RawZipMember content) {
  return raw_zip({stored_member("mimetype", "application/vnd.oasis.opendocument.spreadsheet"), std::move(content)});
}

class TabularArchive : public testing::TabularWorkspace {};

TEST_F(TabularArchive, BombsAreRefusedBeforeInflatingByEveryReaderCommand) {
  const std::string ods_frame = testing::ods_content("");
  // The frame is cut at its closing spreadsheet tag so that the table and its filler lie inside
  // the document. If the tag were not found, the later substr from that position would throw.
  const std::size_t ods_split = ods_frame.find("</office:spreadsheet>");
  const std::string ods_open = ods_frame.substr(0, ods_split) + "<table:table table:name=\"T\">";
  const std::string ods_tail = "</table:table>" + ods_frame.substr(ods_split);
  struct Case {
    const char* label;
    std::string file;
    std::string bytes;
    std::string expected;
  };
  // The first two exceed 1 GiB by their declared size. The third declares 2000 bytes, passes that
  // check and must fail once its data disagrees. The fourth stays below 1 GiB at 200 MiB, so its
  // ratio has to give it away.
  const Case cases[] = {
      {"xlsx declaring 3 GB", "bomb.xlsx", xlsx_around(bomb_member("xl/worksheets/sheet1.xml", kSheetHead, kBombMiB, kSheetTail)),
       "archive inflates past 1 GiB"},
      {"ods declaring 3 GB", "bomb.ods", ods_around(bomb_member("content.xml", ods_open, kBombMiB, ods_tail)),
       "archive inflates past 1 GiB"},
      {"xlsx declaring 2 KB of its 3 GB", "liar.xlsx",
       xlsx_around(bomb_member("xl/worksheets/sheet1.xml", kSheetHead, kBombMiB, kSheetTail, 2000)),
       "damaged archive entry"},
      {"xlsx of 200 MiB at 1000:1", "dense.xlsx",
       xlsx_around(bomb_member("xl/worksheets/sheet1.xml", kSheetHead, 200, kSheetTail)),
       "archive entry compressed past 100:1"},
  };
  const std::string commands[] = {"preview_tabular", "import_mapped_tabular", "import_finance_file"};
  for (const Case& c : cases) {
    // Keeps the cases meaningful: each file must be under 4 MiB on disk.
    ASSERT_LT(c.bytes.size(), std::size_t{4} << 20) << c.label;
    const std::string path = write(c.file, c.bytes);
    for (const std::string& command : commands) {
      // Built before the clock is read, so creating the parent project is not measured. Repeated
      // calls reuse the same parent.
      const std::string more = command == "preview_tabular" ? ""
                               : command == "import_finance_file"
                                   ? R"("parentId":")" + make_parent() + "\""
                                   : R"("objectType":"task","mapping":[])";
      const double before = process_cpu_seconds();
      EXPECT_EQ(call_path(command, path, more), "error: " + c.expected) << c.label << " / " << command;
      EXPECT_LT(process_cpu_seconds() - before, 1.0) << c.label << " / " << command;
    }
  }
  // The parent project is excluded because the test itself inserts it.
  EXPECT_EQ(scalar("SELECT count(*) FROM objects WHERE type <> 'project'"), "0");
}

TEST_F(TabularArchive, CommandsAreAnsweredWhileALargeImportRuns) {
  constexpr int kRows = 10'000;
  constexpr int kColumns = 20;
  std::string rows;
  // Appends the column number to the given prefix, so the header reads h0 to h19 and the first
  // data row r0c0 to r0c19.
  const auto row = [&](const std::string& cell) {
    rows += "<table:table-row>";
    for (int c = 0; c < kColumns; ++c) {
      rows += "<table:table-cell office:value-type=\"string\"><text:p>" + cell + std::to_string(c) +
              "</text:p></table:table-cell>";
    }
    rows += "</table:table-row>";
  };
  row("h");
  for (int r = 0; r < kRows; ++r) {
    row(fmt::format("r{}c", r));
  }
  const std::string path = write("big.ods", testing::ods_bytes("<table:table table:name=\"T\">" + rows + "</table:table>"));

  // Started before the import is sent, so a dispatch that blocked would count against the 200 ms
  // as well.
  const auto started = std::chrono::steady_clock::now();
  auto import = corvane::testing::send(*home.handle, "import_mapped_tabular",
                                       R"({"path":)" + json::quote(path) +
                                           R"(,"parentId":null,"objectType":"task","mapping":[[0,"__title"]]})");
  ASSERT_TRUE(import.dispatched);
  // This call waits for its answer, while the import's answer is collected later from its box.
  const std::string types = call("list_types", "{}");
  const auto answered = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(types.starts_with("[")) << types;
  EXPECT_LT(answered, std::chrono::milliseconds(200));
  EXPECT_FALSE(import.box->text().has_value()) << "the import ended before list_types was answered";

  EXPECT_TRUE(import.box->wait().starts_with("[")) << import.box->wait().substr(0, 200);
  // With a null parent no project is created, so the count is exactly the 10,000 imported rows.
  EXPECT_EQ(object_count(), std::to_string(kRows));
}

}  // namespace
}  // namespace corvane::import_export
