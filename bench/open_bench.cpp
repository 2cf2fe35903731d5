// Opening a workspace file: open_database (open, settings, migration check)
// plus one check query, against a bare sqlite3_open_v2 plus the same query,
// on a generated file of 100,000 objects at the current schema version.
//
// Prints Google Benchmark's table, then the ratio of the two means.
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "common/sqlite.h"
#include "db/database.h"

namespace {

// Ids run from obj-000000 to obj-099999, so six digits are enough. Lowering this to 50,000 or less
// would leave kProbeId without a row.
constexpr int kObjectCount = 100'000;
constexpr std::string_view kCheckSql = "SELECT title FROM objects WHERE id = ?1";
// Has to equal object_id(50000) character for character, because the check query compares ids as
// text.
constexpr std::string_view kProbeId = "obj-050000";

// Set by main before generate and the benchmarks run; both benchmarks open this same file.
std::string g_path;

// Pads with zeros to six digits: 42 becomes obj-000042.
std::string object_id(int i) { return fmt::format("obj-{:06}", i); }

// Builds the file with realistic rows: markdown content, props, parents.
bool generate(const std::string& path) {
  auto conn = corvane::db::open_database(path);
  if (!conn) {
    std::fprintf(stderr, "open_bench: %s\n", conn.error().to_string().c_str());
    return false;
  }
  auto& db = **conn;
  // One transaction holds all the inserts. In autocommit mode SQLite would commit every row
  // separately, which is far slower. Any early return below leaves it uncommitted, and main then
  // deletes the folder.
  if (!db.execute_batch("BEGIN;")) {
    return false;
  }
  auto insert = db.prepare(
      "INSERT INTO objects (id, type, title, content, props, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)");
  auto relate = db.prepare("INSERT INTO relations (from_id, to_id, kind) VALUES (?1, ?2, 'in')");
  if (!insert || !relate) {
    return false;
  }
  static constexpr const char* kTypes[] = {"note", "task", "project", "issue"};
  for (int i = 0; i < kObjectCount; ++i) {
    const std::string id = object_id(i);
    // The link number is half the row number, rounded down: entry 7 links to 3.
    const std::string content = fmt::format(
        "# Entry {0}\n\nSome text about item {0}, with a [[link {1}]] and a few words "
        "to give the full-text index something to hold.\n\n- [ ] step one\n- [x] step two",
        i, i / 2);
    // Doubled braces come out as single ones, so only the last pair is a placeholder.
    const std::string props = fmt::format(R"({{"status":"todo","priority":"low","n":{}}})", i);
    // The sixth value fills both created_at and updated_at, and grows by one per row, so no two
    // objects share a timestamp.
    if (!insert->bind({id, kTypes[i % 4], fmt::format("Item {}", i), content, props,
                       std::int64_t{1'700'000'000'000} + i}) ||
        !insert->execute()) {
      return false;
    }
    // A stepped SQLite statement must be reset before it can be bound again for the next row.
    insert->reset();
    // Every tenth object is a parent and gets no relation; the nine after it point back to it. Row
    // 57 gives 57 - 7 = 50, a row that is already inserted.
    if (i % 10 != 0) {
      if (!relate->bind({id, object_id(i - i % 10)}) || !relate->execute()) {
        return false;
      }
      relate->reset();
    }
  }
  return static_cast<bool>(db.execute_batch("COMMIT;"));
}

// conn is destroyed at the end of each pass, inside the timed loop, just as the bare benchmark
// times its sqlite3_close.
void BM_OpenDatabase(benchmark::State& state) {
  for (auto _ : state) {
    auto conn = corvane::db::open_database(g_path);
    if (!conn) {
      state.SkipWithError(conn.error().to_string().c_str());
      break;
    }
    auto title = (*conn)->query_row(kCheckSql, {kProbeId},
                                    [](const corvane::sqlite::Row& row) { return row.get_text(0); });
    if (!title) {
      state.SkipWithError(title.error().to_string().c_str());
      break;
    }
    benchmark::DoNotOptimize(title->data());
  }
}

// SQLite reads the file's schema only when a statement first needs it, so without the query this
// baseline would time little more than creating a handle.
void BM_BareSqliteOpen(benchmark::State& state) {
  for (auto _ : state) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(g_path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                            SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      state.SkipWithError("sqlite3_open_v2 failed");
      // A failed open can still hand back a handle that must be closed; closing null does nothing.
      sqlite3_close(db);
      break;
    }
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, kCheckSql.data(), static_cast<int>(kCheckSql.size()), &stmt, nullptr);
    // SQLITE_STATIC makes SQLite keep the pointer without copying, which holds because kProbeId
    // refers to a string literal.
    sqlite3_bind_text(stmt, 1, kProbeId.data(), static_cast<int>(kProbeId.size()),
                      SQLITE_STATIC);
    if (sqlite3_step(stmt) != SQLITE_ROW) {
      state.SkipWithError("check query found no row");
    }
    benchmark::DoNotOptimize(sqlite3_column_text(stmt, 0));
    // Must come before sqlite3_close, which refuses to close a connection that still has an open
    // statement.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
}

// main prints the stored times as "us", so both registrations have to stay in microseconds.
BENCHMARK(BM_OpenDatabase)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareSqliteOpen)->Unit(benchmark::kMicrosecond);

// Keeps the mean real time of each benchmark for the ratio line.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Skips aggregate rows and failed runs, then passes everything on so the usual table still
  // appears. A later run of the same function replaces the stored value.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        means_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> means_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // mkdtemp overwrites the six X characters in place, so they must end the string and the buffer
  // must be writable. Afterwards dir holds the real folder name.
  std::string dir = (std::filesystem::temp_directory_path() / "corvane-open-bench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) {
    std::perror("open_bench: mkdtemp");
    return 1;
  }
  g_path = (std::filesystem::path(dir) / "corvane.db").string();
  const auto started = std::chrono::steady_clock::now();
  const bool generated = generate(g_path);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!generated) {
    std::fprintf(stderr, "open_bench: generating the file failed\n");
    std::filesystem::remove_all(dir);
    return 1;
  }
  std::printf("generated %d objects in %.1f s (%.1f MiB)\n", kObjectCount, seconds,
              static_cast<double>(std::filesystem::file_size(g_path)) / (1024.0 * 1024.0));

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ours = reporter.means_.find("BM_OpenDatabase");
  const auto bare = reporter.means_.find("BM_BareSqliteOpen");
  // Either entry can be absent, for instance after an error or when a benchmark filter leaves one
  // out; then no ratio is printed. Means of 300 and 100 would print 3.00.
  if (ours != reporter.means_.end() && bare != reporter.means_.end() && bare->second > 0) {
    std::printf("open_database + check: %.1f us, bare open + SELECT: %.1f us, ratio %.2f\n",
                ours->second, bare->second, ours->second / bare->second);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
