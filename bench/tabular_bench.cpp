// The tabular readers and the plain import against what they cannot avoid,
// measured in the same run:
//
// - import_delimited of 10,000 rows × 8 columns through dispatch_command
//   against raw SQLite inserting the same rows (ids, titles and props made
//   beforehand) in one transaction, on the same schema with its triggers.
//   Each iteration starts from a fresh copy of an empty workspace; both sides
//   run with synchronous = OFF, so the ratio shows our layers, not fsync.
// - read_tabular_file of a 50 MiB CSV against reading the file (the same
//   capped read) and checking that it is UTF-8.
//
// Prints Google Benchmark's table, then each ratio.
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/app_handle.h"
#include "app/dispatcher.h"
#include "app/states.h"
#include "bench_paths.h"
#include "common/capped_read.h"
#include "common/json.h"
#include "common/text.h"
#include "common/uuid.h"
#include "db/database.h"
#include "import_export/tabular_read.h"
#include "ratio_reporter.h"

namespace {

namespace app = corvane::app;
namespace fs = std::filesystem;
namespace json = corvane::json;

constexpr int kRows = 10'000;
constexpr std::uint64_t kBigCsvBytes = 50 * 1024 * 1024;
constexpr std::int64_t kNow = 1'700'000'000'000;

struct Setup {
  fs::path dir;
  fs::path csv;         // 10,000 rows × 8 columns, in the linked folder
  fs::path big_csv;     // about 50 MiB
  fs::path template_db; // an empty, migrated workspace
  fs::path work_db;
  std::unique_ptr<app::AppHandle> handle;
  std::shared_ptr<app::AppState> state;
  // What the raw side inserts: id, type, title, props of each row.
  std::vector<std::array<std::string, 4>> rows;
};

Setup& setup() {
  static Setup s;
  return s;
}

std::string csv_row(int i) {
  return fmt::format("Row {0},{1},owner{2},2025-01-{3:02},{4},area {2},\"note, {0}\",p{5}\n", i,
                     i % 3 == 0 ? "issue" : "task", i % 17, i % 28 + 1, i % 13, i % 4);
}

// The props import_delimited makes of row i, for the raw side.
std::string props_of(int i) {
  json::Object p;
  p.push_back("Area", fmt::format("area {}", i % 17));
  p.push_back("Due_Date", fmt::format("2025-01-{:02}", i % 28 + 1));
  p.push_back("Estimate", std::to_string(i % 13));
  p.push_back("Notes", fmt::format("note, {}", i));
  p.push_back("Owner", fmt::format("owner{}", i % 17));
  p.push_back("Priority", fmt::format("p{}", i % 4));
  p.push_back("importRow", json::Value(static_cast<std::int64_t>(i + 1)));
  p.push_back("status", "triage");
  return json::write(json::Value(std::move(p)));
}

bool prepare() {
  Setup& s = setup();
  char pattern[] = "/tmp/corvane-tabular-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return false;
  s.dir = pattern;
  fs::create_directories(s.dir / "com.corvane.app");
  fs::create_directories(s.dir / "data");
  std::ofstream(s.dir / "com.corvane.app" / "linked-folders.txt") << (s.dir / "data").string();
  s.csv = s.dir / "data" / "rows.csv";
  {
    std::ofstream csv(s.csv, std::ios::binary);
    csv << "Title,Type,Owner,Due Date,Estimate,Area,Notes,Priority\n";
    for (int i = 1; i <= kRows; ++i) {
      csv << csv_row(i);
      s.rows.push_back({corvane::common::new_uuid_v4_text(), i % 3 == 0 ? "issue" : "task",
                        fmt::format("Row {}", i), props_of(i)});
    }
  }
  s.big_csv = s.dir / "data" / "big.csv";
  {
    std::ofstream big(s.big_csv, std::ios::binary);
    std::uint64_t size = 0;
    std::string line = "Title,Type,Owner,Due Date,Estimate,Area,Notes,Priority\n";
    for (int i = 1; size + line.size() <= kBigCsvBytes; ++i) {
      big << line;
      size += line.size();
      line = csv_row(i);
    }
  }
  s.template_db = s.dir / "template.db";
  s.work_db = s.dir / "work.db";
  if (!corvane::db::open_database(s.template_db.string())) return false;
  s.handle = std::make_unique<app::AppHandle>(std::make_unique<corvane::bench::FixedHome>(s.dir), 1);
  auto conn = corvane::db::open_database(s.template_db.string());
  if (!conn) return false;
  s.state = std::make_shared<app::AppState>(std::move(*conn));
  s.handle->manage(s.state);
  return true;
}

// A fresh copy of the empty workspace at work_db.
void reset_work_db() {
  Setup& s = setup();
  fs::copy_file(s.template_db, s.work_db, fs::copy_options::overwrite_existing);
}

void BM_ImportDelimited_Dispatch(benchmark::State& state) {
  Setup& s = setup();
  const std::string payload_path = s.csv.string();
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto held = s.state->db.lock();
      held->reset();
      reset_work_db();
      auto conn = corvane::db::open_database(s.work_db.string());
      if (!conn || !(*conn)->execute_batch("PRAGMA synchronous = OFF")) std::abort();
      *held = std::move(*conn);
    }
    state.ResumeTiming();
    // The import is asynchronous: the iteration ends with its answer, which
    // is checked outside the timing.
    std::promise<app::Answer> answered;
    app::Request req;
    req.name = "import_delimited";
    req.payload = json::Value(json::Object{{"path", payload_path}});
    req.window = app::CallingWindow{"main"};
    req.responder = std::make_shared<app::Responder>([&](app::Answer a) { answered.set_value(std::move(a)); });
    app::dispatch_command(*s.handle, std::move(req));
    const app::Answer answer = answered.get_future().get();
    state.PauseTiming();
    std::size_t count = 0;
    if (answer && answer->is_text()) {
      auto parsed = json::parse(answer->as_text().text);
      count = parsed && parsed->is_array() ? parsed->as_array().size() : 0;
    } else if (answer && answer->is_array()) {
      count = answer->as_array().size();
    }
    state.ResumeTiming();
    if (count != kRows) {
      state.SkipWithError("import_delimited failed");
      return;
    }
  }
}

void BM_ImportDelimited_Raw(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    state.PauseTiming();
    reset_work_db();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(s.work_db.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
      std::abort();
    }
    sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
    state.ResumeTiming();
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO objects (id, type, title, content, props, created_at, updated_at, "
                       "archived_at, trashed_at) VALUES (?1, ?2, ?3, '{}', ?4, ?5, ?5, NULL, NULL)",
                       -1, &insert, nullptr);
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const auto& row : s.rows) {
      for (int c = 0; c < 4; ++c) {
        sqlite3_bind_text(insert, c + 1, row[c].data(), static_cast<int>(row[c].size()), SQLITE_STATIC);
      }
      sqlite3_bind_int64(insert, 5, kNow);
      if (sqlite3_step(insert) != SQLITE_DONE) {
        state.SkipWithError(sqlite3_errmsg(db));
        break;
      }
      sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(insert);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
}

void BM_ReadTabularFile(benchmark::State& state) {
  for (auto _ : state) {
    auto table = corvane::import_export::read_tabular_file(setup().big_csv);
    if (!table) {
      state.SkipWithError(table.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(table->row_count());
  }
}

void BM_ReadTabularFile_ReadAndCheckUtf8(benchmark::State& state) {
  for (auto _ : state) {
    auto bytes = corvane::common::read_capped_file(setup().big_csv, kBigCsvBytes);
    const bool valid = bytes && corvane::common::is_valid_utf8(*bytes);
    benchmark::DoNotOptimize(valid);
  }
}

BENCHMARK(BM_ImportDelimited_Dispatch)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_ImportDelimited_Raw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_ReadTabularFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadTabularFile_ReadAndCheckUtf8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!prepare()) {
    std::fprintf(stderr, "tabular_bench: preparing the files failed\n");
    fs::remove_all(setup().dir);
    return 1;
  }
  const int status = corvane::bench::run_with_ratios(
      argc, argv,
      {{"BM_ImportDelimited_Dispatch/min_time:3.000/real_time", "BM_ImportDelimited_Raw/min_time:3.000/real_time"},
       {"BM_ReadTabularFile/real_time", "BM_ReadTabularFile_ReadAndCheckUtf8/real_time"}});
  {
    auto held = setup().state->db.lock();
    held->reset();
  }
  setup().handle.reset();
  fs::remove_all(setup().dir);
  return status;
}
