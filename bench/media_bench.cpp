// Two media operations against the bare work they stand on, measured in the
// same process:
//   save_media of a 20 MiB image against decoding its Base64 and writing the
//   bytes to a new file (goal: ratio at most 1.2);
//   sweep_orphan_media (report only) of 1,000 files over 10,000 objects
//   against the same 1,000 reference LIKE queries run directly through
//   SQLite (goal: ratio at most 1.2).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.h"
#include "app/states.h"
#include "common/base64.h"
#include "common/file_write.h"
#include "common/uuid.h"
#include "db/database.h"
#include "files/media_commands.h"
#include "files/media_files.h"
#include "ratio_reporter.h"
#include "bench_paths.h"

namespace {

using namespace corvane;

constexpr std::size_t kImageBytes = 20 * 1024 * 1024;
// The iteration counts are used twice, when the benchmarks are registered and when main() builds
// the names to pair, so the two always agree.
constexpr int kSaveIterations = 10;
constexpr int kMediaFiles = 1000;
constexpr int kObjects = 10000;
constexpr int kSweepIterations = 3;
constexpr std::time_t kTwoDays = 2 * 24 * 60 * 60;

// The folder is made on the first call and shared by both save benchmarks, so their files land on
// the same file system; main() removes it after the run.
const std::filesystem::path& save_home() {
  static const std::filesystem::path home = corvane::bench::make_temp_folder("corvane-media-bench-XXXXXX");
  return home;
}

const std::string& image_base64() {
  static const std::string text = [] {
    std::string bytes(kImageBytes, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // Bits 24 to 31 of the product become the byte, which gives repeatable, varied data without
      // a random generator: i = 1 gives 158, and i = 2 gives 316, cut to 60. The result is not a
      // real PNG.
      bytes[i] = static_cast<char>((i * 2654435761U) >> 24);
    }
    return common::base64_encode(bytes);
  }();
  return text;
}

void BM_SaveMedia(benchmark::State& state) {
  app::AppHandle handle(std::make_unique<corvane::bench::FixedHome>(save_home()));
  // The first call builds and encodes the 20 MiB, so it is made before the loop to keep that work
  // out of the timing.
  const std::string& text = image_base64();
  for (auto _ : state) {
    auto saved = files::save_media(handle, text, "png");
    if (!saved) {
      state.SkipWithError(saved.error().c_str());
      return;
    }
    // Deleting the image is untimed, and it keeps the disk from filling with one 20 MiB file per
    // iteration.
    state.PauseTiming();
    std::filesystem::remove(*saved);
    state.ResumeTiming();
  }
}

void BM_DecodeAndWrite(benchmark::State& state) {
  const auto folder = save_home() / "baseline";
  std::filesystem::create_directories(folder);
  const std::string& text = image_base64();
  for (auto _ : state) {
    auto bytes = common::base64_decode(text);
    // A fresh name each time means the write creates a file and never replaces one.
    const auto path = folder / (common::new_uuid_v4_text() + ".png");
    auto written = common::write_file(
        path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!written) {
      state.SkipWithError(written.error().c_str());
      return;
    }
    state.PauseTiming();
    std::filesystem::remove(path);
    state.ResumeTiming();
  }
}

// 10,000 notes of a few hundred bytes that mention no media file, and 1,000
// files aged past the sweep's fresh window.
struct SweepWorkspace {
  // Must stay declared before the handle, whose initializer reads it.
  std::filesystem::path home = corvane::bench::make_temp_folder("corvane-sweep-bench-XXXXXX");
  app::AppHandle handle{std::make_unique<corvane::bench::FixedHome>(home)};
  std::unique_ptr<app::AppState> state;
  std::vector<std::string> names;

  SweepWorkspace() {
    // The rows live in memory, so reading them costs no disk access on either side of the sweep
    // comparison.
    auto conn = db::open_database(":memory:");
    if (!conn) {
      std::fprintf(stderr, "open failed\n");
      std::exit(1);
    }
    sqlite3* db = (*conn)->handle();
    // One transaction around all the inserts avoids a commit for each of the 10,000 rows.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO objects (id, type, title, content, props, created_at, updated_at) "
                       "VALUES (?1, 'note', ?2, ?3, '{\"status\":\"open\"}', 1, 1)",
                       -1, &insert, nullptr);
    for (int i = 0; i < kObjects; ++i) {
      const std::string id = common::new_uuid_v4_text();
      const std::string title = "Note " + std::to_string(i);
      std::string content = "{\"type\":\"doc\",\"content\":[{\"type\":\"paragraph\",\"content\":[{\"type\":\"text\","
                            "\"text\":\"Meeting notes number " +
                            std::to_string(i) + ", with the plan for the week and the open questions.\"}]}]}";
      sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, title.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, content.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insert);
      // A stepped statement must be reset before it can take new bindings and run again.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    state = std::make_unique<app::AppState>(std::move(*conn));

    // The sweep has to resolve this same folder from the handle's home; otherwise its file count
    // differs from kMediaFiles and BM_SweepReport stops with an error.
    const auto media = home / "com.corvane.app" / "media";
    std::filesystem::create_directories(media);
    const timespec then{std::time(nullptr) - kTwoDays, 0};
    const timespec times[2] = {then, then};
    for (int i = 0; i < kMediaFiles; ++i) {
      names.push_back(common::new_uuid_v4_text() + ".png");
      const auto path = media / names.back();
      // The temporary stream closes at the end of this statement, so the file is fully written
      // before its times are set back; a later write would make it look new again.
      std::ofstream(path) << "png";
      ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
  }
  ~SweepWorkspace() { std::filesystem::remove_all(home); }
};

// Built on the first call, which both sweep benchmarks make ahead of their timed loop. It is
// destroyed at program exit, so its folder outlasts main().
SweepWorkspace& sweep_workspace() {
  static SweepWorkspace workspace;
  return workspace;
}

void BM_SweepReport(benchmark::State& state) {
  auto& w = sweep_workspace();
  for (auto _ : state) {
    auto report = files::sweep_orphan_media(w.handle, *w.state, false);
    if (!report || report->files != kMediaFiles) {
      state.SkipWithError("the sweep did not report every file");
      return;
    }
  }
}

void BM_LikeQueriesAlone(benchmark::State& state) {
  auto& w = sweep_workspace();
  // Held until the function returns, so the raw handle is used under the lock throughout.
  auto conn = w.state->db.lock();
  sqlite3* db = (*conn)->handle();
  sqlite3_stmt* stmt = nullptr;
  // One bound pattern serves all three LIKE tests. EXISTS could stop at the first match, but no
  // note mentions a file, so each query scans every object: 1,000 names over 10,000 rows is 10
  // million row visits per iteration.
  sqlite3_prepare_v2(db,
                     "SELECT EXISTS(SELECT 1 FROM objects WHERE content LIKE ?1 OR props LIKE ?1 "
                     "UNION ALL SELECT 1 FROM history WHERE patch LIKE ?1)",
                     -1, &stmt, nullptr);
  for (auto _ : state) {
    int unreferenced = 0;
    for (const auto& name : w.names) {
      // A UUID and ".png" contain neither % nor _, so only the added outer signs act as wildcards.
      const std::string pattern = "%" + name + "%";
      sqlite3_bind_text(stmt, 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(stmt);
      // EXISTS yields 0 when nothing mentions the name, which counts the file as unreferenced.
      unreferenced += sqlite3_column_int(stmt, 0) == 0 ? 1 : 0;
      sqlite3_reset(stmt);
    }
    benchmark::DoNotOptimize(unreferenced);
  }
  sqlite3_finalize(stmt);
}

BENCHMARK(BM_DecodeAndWrite)->Unit(benchmark::kMillisecond)->Iterations(kSaveIterations);
BENCHMARK(BM_SaveMedia)->Unit(benchmark::kMillisecond)->Iterations(kSaveIterations);
BENCHMARK(BM_LikeQueriesAlone)->Unit(benchmark::kMillisecond)->Iterations(kSweepIterations);
BENCHMARK(BM_SweepReport)->Unit(benchmark::kMillisecond)->Iterations(kSweepIterations);

}  // namespace

int main(int argc, char** argv) {
  // Google Benchmark appends a fixed iteration count to the name, as in
  // "BM_SaveMedia/iterations:10", and the pairs below must match that full name.
  const std::string save = "/iterations:" + std::to_string(kSaveIterations);
  const std::string sweep = "/iterations:" + std::to_string(kSweepIterations);
  const int status = bench::run_with_ratios(argc, argv,
                                            {{"BM_SaveMedia" + save, "BM_DecodeAndWrite" + save},
                                             {"BM_SweepReport" + sweep, "BM_LikeQueriesAlone" + sweep}});
  std::filesystem::remove_all(save_home());
  return status;
}
