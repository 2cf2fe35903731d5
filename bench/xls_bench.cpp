// The XLS reader against what it cannot avoid, measured in the same run: a
// 10,000-row × 20-column workbook (text from the shared strings, numbers as
// NUMBER, RK and MULRK records, dates, booleans, formula results) read into
// its first sheet's range with the tabular limits, against reading the file,
// taking its workbook stream out of the compound file and walking the BIFF
// record headers. Also read_tabular_file on the same file (cells turned into
// text), for reference.
//
// Prints Google Benchmark's table, then each ratio.
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "../tests/import_export/xls_writer.h"
#include "common/capped_read.h"
#include "import_export/spreadsheet/compound_file.h"
#include "import_export/spreadsheet/xls_reader.h"
#include "import_export/tabular_read.h"
#include "ratio_reporter.h"

namespace {

namespace fs = std::filesystem;
namespace ss = corvane::import_export::spreadsheet;
namespace ie = corvane::import_export;
namespace xw = corvane::import_export::testing::xls_writer;

constexpr int kRows = 10'000;
constexpr int kColumns = 20;
constexpr int kTextColumns = 5;
constexpr int kRkColumns = 10;
constexpr int kDateColumns = 3;

std::string workbook() {
  xw::WorkbookSpec spec;
  for (int c = 0; c < kColumns; ++c) spec.shared_strings.push_back({fmt::format("column {}", c)});
  std::string records;
  for (int c = 0; c < kColumns; ++c) records += xw::label_sst(0, c, 0, c);
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 0; c < kTextColumns; ++c) {
      // Half the texts repeat, half are unique to their row.
      const std::string text = c % 2 == 0 ? fmt::format("item {} of row {}", c, r) : fmt::format("kind {}", r % 50);
      spec.shared_strings.push_back({text});
      records += xw::label_sst(r, c, 0, static_cast<std::uint32_t>(spec.shared_strings.size() - 1));
    }
    std::vector<std::pair<unsigned, std::uint32_t>> numbers;
    for (int c = 0; c < kRkColumns; ++c) {
      numbers.push_back({xw::kXfGeneral, c % 2 ? xw::rk_integer(r * c) : xw::rk_integer(r + c, true)});
    }
    records += xw::mulrk(r, kTextColumns, numbers);
    int c = kTextColumns + kRkColumns;
    for (int d = 0; d < kDateColumns; ++d, ++c) records += xw::number(r, c, xw::kXfDate, 45000.25 + r + d);
    records += xw::boolean(r, c++, r % 3 == 0);
    records += xw::formula_number(r, c, xw::kXfDecimal, r * 1.125);
  }
  spec.sheets.push_back({"Data", records});
  return xw::xls_file(spec);
}

struct Setup {
  fs::path dir;
  fs::path file;
};

Setup& setup() {
  static Setup s = [] {
    Setup out;
    std::string pattern = (fs::temp_directory_path() / "corvane-xls-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    out.dir = pattern;
    out.file = out.dir / "table.xls";
    std::ofstream(out.file, std::ios::binary) << workbook();
    std::printf("workbook: %ju bytes\n", static_cast<std::uintmax_t>(fs::file_size(out.file)));
    return out;
  }();
  return s;
}

ss::RangeLimits tabular_limits() {
  ss::RangeLimits limits;
  limits.max_rows = ie::kMaxTabularRows + 1;
  limits.max_width = ie::kMaxTabularColumns;
  limits.max_cells = ie::kMaxWorkbookFields;
  return limits;
}

void BM_XlsRange(benchmark::State& state) {
  const fs::path file = setup().file;
  for (auto _ : state) {
    auto book = ss::open_xls(file);
    if (!book) {
      state.SkipWithError(book.error().message.c_str());
      return;
    }
    auto range = (*book)->worksheet_range((*book)->sheet_names().front(), tabular_limits());
    if (!range || range->height() != kRows + 1) {
      state.SkipWithError("range not read");
      return;
    }
    benchmark::DoNotOptimize(range->rows().data());
  }
}
BENCHMARK(BM_XlsRange)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_XlsTable(benchmark::State& state) {
  const fs::path file = setup().file;
  for (auto _ : state) {
    auto table = ie::read_tabular_file(file);
    if (!table || table->row_count() != kRows) {
      state.SkipWithError("table not read");
      return;
    }
    benchmark::DoNotOptimize(table->row(0).data());
  }
}
BENCHMARK(BM_XlsTable)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The baseline: the file read, its workbook stream taken out, every record
// header walked.
void BM_StreamAndHeaders(benchmark::State& state) {
  const fs::path file = setup().file;
  constexpr std::array<std::string_view, 2> names = {"Workbook", "Book"};
  for (auto _ : state) {
    auto bytes = corvane::common::read_capped_file(file, ss::kMaxXlsFileBytes);
    if (!bytes) {
      state.SkipWithError("read failed");
      return;
    }
    auto stream = ss::read_root_stream(*bytes, names);
    if (!stream) {
      state.SkipWithError(stream.error().message.c_str());
      return;
    }
    std::size_t records = 0;
    std::size_t at = 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>((*stream)[i]); };
    while (at + 4 <= stream->size()) {
      at += 4 + (byte(at + 2) | (byte(at + 3) << 8));
      ++records;
    }
    benchmark::DoNotOptimize(records);
  }
}
BENCHMARK(BM_StreamAndHeaders)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  setup();
  const int rc = corvane::bench::run_with_ratios(argc, argv,
                                                 {{"BM_XlsRange/min_time:2.000/real_time", "BM_StreamAndHeaders/min_time:2.000/real_time"},
                                                  {"BM_XlsTable/min_time:2.000/real_time", "BM_StreamAndHeaders/min_time:2.000/real_time"}});
  std::error_code ignored;
  fs::remove_all(setup().dir, ignored);
  return rc;
}
