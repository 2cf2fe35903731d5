// write_xlsx of 50,000 rows × 20 columns against libxlsxwriter alone writing
// the same cells (same kinds, constant-memory mode, temporary files in the
// same folder), measured in the same process. The difference is what the
// command adds: the width pass, the number grammar and the name and folder
// handling. Goal: ratio at most 1.3.
#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.h"
#include "common/decimal.h"
#include "import_export/xlsx_writer.h"
#include "ratio_reporter.h"
#include "bench_paths.h"

namespace {

using namespace corvane;
using namespace corvane::import_export;

// Builds one sheet in memory and writes it to disk by two roads, write_xlsx and direct
// libxlsxwriter calls, for the same number of iterations. sheet() and bench_home() create their
// data on first use and keep it for the whole process, so both roads read the same cells and write
// under the same temporary folder. Both are first called before the timed loops. main compares the
// two times and then deletes the folder.
constexpr std::size_t kRows = 50000;
constexpr std::size_t kColumns = 20;
constexpr int kIterations = 5;

struct Sheet {
  std::vector<std::string> headers;
  std::vector<SheetRow> rows;
};

// Finance-like rows: amounts and hours (some not numbers), dates, names and
// longer notes.
const Sheet& sheet() {
  static const Sheet s = [] {
    Sheet out;
    // The order has to agree with the push_back calls below: the first five columns get values of
    // their own, the other fifteen get words.
    static const char* const kHeaders[kColumns] = {"Date",  "Amount", "Hours", "Cost_Rate", "Billable_Rate",
                                                   "Client", "Project", "Task", "Person", "Category",
                                                   "Note",  "Status", "Invoice", "Currency", "Tags",
                                                   "Week",  "Month", "Team", "Source", "Reference"};
    out.headers.assign(std::begin(kHeaders), std::end(kHeaders));
    static const char* const kWords[] = {"Northwind", "Contoso Ltd", "design review", "Ana Müller",
                                         "travel",    "open",        "EUR",           "q2,planning",
                                         "Zürich office visit with the whole team"};
    out.rows.reserve(kRows);
    for (std::size_t r = 0; r < kRows; ++r) {
      SheetRow row;
      row.reserve(kColumns);
      // Month and day are not zero-padded: row 13 gives "2025-2-14".
      row.push_back("2025-" + std::to_string(1 + r % 12) + "-" + std::to_string(1 + r % 28));
      // Row 1234 gives "234.34"; every 50th row gets a decimal comma instead, 1,000 rows in all.
      row.push_back(r % 50 == 0 ? "12,5" : std::to_string(r % 1000) + "." + std::to_string(r % 100));
      row.push_back(std::to_string(r % 9) + ".5");
      row.push_back(r % 97 == 0 ? "n/a" : std::to_string(40 + r % 60));
      row.push_back(std::to_string(90 + r % 40) + ".25");
      for (std::size_t c = 5; c < kColumns; ++c) {
        // Adding r and c shifts the nine words by one place per row, so each of these columns
        // meets them all: row 10, column 5 takes index 15 % 9 = 6, "EUR 10".
        row.push_back(std::string(kWords[(r + c) % std::size(kWords)]) + " " + std::to_string(r));
      }
      out.rows.push_back(std::move(row));
    }
    return out;
  }();
  return s;
}

const std::filesystem::path& bench_home() {
  static const std::filesystem::path home = corvane::bench::make_temp_folder("corvane-export-bench-XXXXXX");
  return home;
}

void BM_WriteXlsx(benchmark::State& state) {
  app::AppHandle handle(std::make_unique<corvane::bench::FixedHome>(bench_home()));
  const Sheet& s = sheet();
  for (auto _ : state) {
    auto written = write_xlsx(handle, "bench", s.headers, s.rows);
    if (!written) {
      state.SkipWithError(written.error().c_str());
      return;
    }
  }
}

// The same cells straight through the library: kinds decided beforehand, no
// widths, no names.
void BM_LibxlsxwriterAlone(benchmark::State& state) {
  const Sheet& s = sheet();
  // Filled before the timed loop, so parsing is not charged to the baseline. An empty optional
  // means a text cell: either the header is not a numeric one or the value did not parse.
  std::vector<std::vector<std::optional<double>>> numbers(s.rows.size());
  for (std::size_t r = 0; r < s.rows.size(); ++r) {
    for (std::size_t c = 0; c < kColumns; ++c) {
      numbers[r].push_back(is_numeric_header(s.headers[c]) ? common::parse_finite_decimal(s.rows[r][c])
                                                           : std::nullopt);
    }
  }
  const auto folder = bench_home() / "com.corvane.app" / "exports";
  // The library does not create missing folders, so this one must exist before workbook_close
  // writes the file.
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "baseline.xlsx").string();
  const std::string temp = folder.string();
  for (auto _ : state) {
    lxw_workbook_options options{};
    // In this mode a finished row goes to a temporary file in tmpdir instead of staying in memory.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(temp.c_str());
    lxw_workbook* workbook = workbook_new_opt(path.c_str(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(workbook, kWorkbookSheetName);
    for (std::size_t c = 0; c < kColumns; ++c) {
      worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), s.headers[c].c_str(), nullptr);
    }
    // Rows must be written in ascending order, since constant-memory mode cannot return to an
    // earlier row. Sheet row 0 holds the headers, so data row r lands in r + 1.
    for (std::size_t r = 0; r < s.rows.size(); ++r) {
      for (std::size_t c = 0; c < kColumns; ++c) {
        const auto row = static_cast<lxw_row_t>(r + 1);
        const auto col = static_cast<lxw_col_t>(c);
        if (numbers[r][c]) {
          worksheet_write_number(ws, row, col, *numbers[r][c], nullptr);
        } else {
          worksheet_write_string(ws, row, col, s.rows[r][c].c_str(), nullptr);
        }
      }
    }
    // Closing assembles the .xlsx file and frees the workbook, so it belongs inside the timed
    // loop.
    if (workbook_close(workbook) != LXW_NO_ERROR) {
      state.SkipWithError("workbook_close failed");
      return;
    }
  }
}

BENCHMARK(BM_LibxlsxwriterAlone)->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK(BM_WriteXlsx)->Unit(benchmark::kMillisecond)->Iterations(kIterations);

}  // namespace

int main(int argc, char** argv) {
  // Google Benchmark appends this suffix to the name when Iterations() is set, so the pair below
  // must carry it: "BM_WriteXlsx/iterations:5".
  const std::string suffix = "/iterations:" + std::to_string(kIterations);
  const int status =
      bench::run_with_ratios(argc, argv, {{"BM_WriteXlsx" + suffix, "BM_LibxlsxwriterAlone" + suffix}});
  std::filesystem::remove_all(bench_home());
  return status;
}
