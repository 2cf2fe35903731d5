// The media sync commands against the bare system calls they stand on,
// measured in the same process:
//   sync_media_write of a 20 MiB PNG against writing, flushing and renaming
//   the same decoded bytes with plain calls (goal: ratio at most 1.5);
//   sync_media_missing of 10,000 names, half of them present, against 10,000
//   stat calls (goal: ratio at most 1.2).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_handle.h"
#include "bench_paths.h"
#include "common/base64.h"
#include "common/uuid.h"
#include "files/media_files.h"
#include "ratio_reporter.h"
#include "sync/media_sync.h"
#include "../tests/sync/large_png.h"

namespace {

using namespace corvane;

constexpr int kWriteIterations = 10;
constexpr int kNames = 10'000;
constexpr int kMissingIterations = 20;

// Created on the first call and then shared by the measured commands and their plain counterparts,
// so both sides of a ratio work below one temporary folder; main deletes it after the run.
const std::filesystem::path& home() {
  static const std::filesystem::path folder = corvane::bench::make_temp_folder("corvane-sync-media-bench-XXXXXX");
  return folder;
}

// Must be the folder the commands use for this home: names() puts its files here, and
// BM_SyncMediaMissing only passes its count check if the command finds them.
std::filesystem::path media() { return home() / "com.corvane.app" / "media"; }

const std::string& image() { return corvane::testing::largest_png(); }

void BM_SyncMediaWrite(benchmark::State& state) {
  app::AppHandle handle(std::make_unique<corvane::bench::FixedHome>(home()));
  // Encoded once before the loop, so the cost of producing the base64 text stays out of the
  // measured time.
  const std::string text = common::base64_encode(image());
  sync::SystemMediaWriteFs fs;
  for (auto _ : state) {
    const std::string name = common::new_uuid_v4_text() + ".png";
    auto written = sync::sync_media_write(handle, name, text, fs);
    if (!written) {
      state.SkipWithError(written.error().c_str());
      return;
    }
    // Deleting the file is not part of the command, so the clock stops for it; the removal also
    // keeps the large images from piling up over the iterations.
    state.PauseTiming();
    std::filesystem::remove(media() / name);
    state.ResumeTiming();
  }
}

void BM_WriteFlushRename(benchmark::State& state) {
  const auto folder = home() / "plain";
  // Lies inside the target folder, which keeps the rename within one file system in the usual
  // case; rename cannot move a file across two.
  const auto temp_folder = folder / ".tmp";
  std::filesystem::create_directories(temp_folder);
  const std::string& bytes = image();
  for (auto _ : state) {
    const auto temp = temp_folder / (common::new_uuid_v4_text() + ".part");
    const auto target = folder / (common::new_uuid_v4_text() + ".png");
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // The order matters: the bytes are flushed before the rename, so the final name never stands
    // for unflushed content. A short write counts as a failure too.
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
      state.SkipWithError("plain write failed");
      return;
    }
    // Flushing the file does not cover its new name; the rename itself reaches the disk with the
    // directory, so this flush belongs to the timed work.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(dir);
    ::close(dir);
    state.PauseTiming();
    std::filesystem::remove(target);
    state.ResumeTiming();
  }
}

// 10,000 names, every other one present in the media folder.
const std::vector<std::string>& names() {
  // Built once, however often the benchmarks ask; both call names() before their loops, so
  // creating the files is not timed.
  static const std::vector<std::string> list = [] {
    std::filesystem::create_directories(media());
    std::vector<std::string> out;
    for (int i = 0; i < kNames; ++i) {
      out.push_back(common::new_uuid_v4_text() + ".png");
      if (i % 2 == 0) std::ofstream(media() / out.back()) << "png";
    }
    return out;
  }();
  return list;
}

void BM_SyncMediaMissing(benchmark::State& state) {
  app::AppHandle handle(std::make_unique<corvane::bench::FixedHome>(home()));
  const auto& list = names();
  for (auto _ : state) {
    auto missing = sync::sync_media_missing(handle, list);
    // Even indexes exist, so 10,000 names leave 5,000 missing. The rounding suits odd counts as
    // well: of five names, 1 and 3 are missing, and 5 / 2 is 2.
    if (!missing || missing->size() != list.size() / 2) {
      state.SkipWithError("missing names were not found");
      return;
    }
  }
}

void BM_StatCalls(benchmark::State& state) {
  const auto& list = names();
  const std::filesystem::path folder = media();
  for (auto _ : state) {
    int absent = 0;
    for (const auto& name : list) {
      struct stat meta {};
      absent += ::stat((folder / name).c_str(), &meta) != 0 ? 1 : 0;
    }
    // Keeps the count in use, so the compiler cannot discard the work behind it.
    benchmark::DoNotOptimize(absent);
  }
}

BENCHMARK(BM_WriteFlushRename)->Unit(benchmark::kMillisecond)->Iterations(kWriteIterations);
BENCHMARK(BM_SyncMediaWrite)->Unit(benchmark::kMillisecond)->Iterations(kWriteIterations);
BENCHMARK(BM_StatCalls)->Unit(benchmark::kMillisecond)->Iterations(kMissingIterations);
BENCHMARK(BM_SyncMediaMissing)->Unit(benchmark::kMillisecond)->Iterations(kMissingIterations);

}  // namespace

int main(int argc, char** argv) {
  // Google Benchmark appends a fixed iteration count to the reported name, as in
  // "BM_SyncMediaWrite/iterations:10"; the pairs below must match that full name.
  const std::string write = "/iterations:" + std::to_string(kWriteIterations);
  const std::string missing = "/iterations:" + std::to_string(kMissingIterations);
  const int status = corvane::bench::run_with_ratios(
      argc, argv,
      {{"BM_SyncMediaWrite" + write, "BM_WriteFlushRename" + write},
       {"BM_SyncMediaMissing" + missing, "BM_StatCalls" + missing}});
  std::filesystem::remove_all(home());
  return status;
}
