// sync_media_write killed (SIGKILL) at random moments. A child stores 20 MiB
// images one after another under planned names; after every kill each name in
// the media folder must hold the complete image, sync_media_missing must list
// exactly the names not yet written, and the next write must leave ".tmp"
// empty. Decoding takes most of a write's time, so every other run aims its
// kill into the file work: the child tells the parent when a file write
// starts, and the kill follows that by a random time.
//
// Runs: CORVANE_SYNC_MEDIA_CRASH_RUNS (the full campaign is 30; a few by
// default).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/command_harness.h"
#include "common/base64.h"
#include "common/killed_child.h"
#include "common/uuid.h"
#include "db/schema_fixture.h"
#include "files/media_files.h"
#include "sync/media_sync.h"
#include "sync/large_png.h"

namespace corvane::sync {
namespace {

namespace fs = std::filesystem;
using db::testing::TempDir;

constexpr int kDefaultRuns = 2;
constexpr int kImagesPerRun = 3;
// How long after a file write starts an aimed kill may come.
constexpr std::int64_t kAimedWindowMicros = 400'000;

const std::string& image() { return corvane::testing::largest_png(); }

const std::string& image_base64() {
  static const std::string text = common::base64_encode(image());
  return text;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The real file system, sending one byte down `signal_fd` as each file write
// starts.
class SignallingFs : public SystemMediaWriteFs {
 public:
  explicit SignallingFs(int signal_fd) : signal_fd_(signal_fd) {}
  std::expected<common::UniqueFd, std::string> create(const fs::path& path) override {
    const char byte = 'w';
    if (::write(signal_fd_, &byte, 1) != 1) ::_exit(7);
    return SystemMediaWriteFs::create(path);
  }

 private:
  int signal_fd_;
};

// The child: writes every planned name in order.
int write_all(const fs::path& home, const std::vector<std::string>& names, int signal_fd) {
  auto handle = corvane::testing::make_handle(home.string());
  SignallingFs system(signal_fd);
  for (const auto& name : names) {
    if (!sync_media_write(*handle, name, image_base64(), system)) return 6;
  }
  return 0;
}

// Waits in the parent for the `n`th file write of the child to start (or for
// the child to end), then for `after`.
void wait_for_write(int read_fd, int n, std::chrono::microseconds after) {
  char byte = 0;
  for (int seen = 0; seen < n && ::read(read_fd, &byte, 1) == 1; ++seen) {
  }
  std::this_thread::sleep_for(after);
}

int runs_asked() {
  if (const char* asked = std::getenv("CORVANE_SYNC_MEDIA_CRASH_RUNS")) return std::max(1, std::atoi(asked));
  return kDefaultRuns;
}

TEST(SyncMediaCrash, EveryStoredNameHoldsTheWholeImage) {
  const unsigned seed = std::random_device{}();
  RecordProperty("seed", std::to_string(seed));
  SCOPED_TRACE(fmt::format("seed {}", seed));
  std::mt19937 random(seed);
  image_base64();

  // One uninterrupted run gives the length of the work.
  std::chrono::microseconds whole{0};
  {
    TempDir home;
    std::vector<std::string> names;
    for (int i = 0; i < kImagesPerRun; ++i) names.push_back(common::new_uuid_v4_text() + ".png");
    int signals[2];
    ASSERT_EQ(::pipe(signals), 0);
    const auto child = corvane::testing::run_killed_child(
        [] { return 0; }, [&] { return write_all(home.path(), names, signals[1]); }, std::nullopt,
        [&] { ::close(signals[1]); });
    ::close(signals[0]);
    ASSERT_TRUE(child.finished && child.exit_status == 0) << child.exit_status;
    whole = child.ran;
  }
  std::uniform_int_distribution<std::int64_t> delay(0, whole.count());
  std::uniform_int_distribution<std::int64_t> aimed_delay(0, kAimedWindowMicros);
  std::uniform_int_distribution<int> aimed_write(1, kImagesPerRun);

  const int runs = runs_asked();
  int interrupted_mid_file = 0;
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE(fmt::format("run {}", run));
    TempDir home;
    std::vector<std::string> names;
    for (int i = 0; i < kImagesPerRun; ++i) names.push_back(common::new_uuid_v4_text() + ".png");
    int signals[2];
    ASSERT_EQ(::pipe(signals), 0);
    const bool aimed = run % 2 == 1;
    const int target = aimed_write(random);
    const std::chrono::microseconds after(aimed_delay(random));
    const auto child = corvane::testing::run_killed_child(
        [] { return 0; }, [&] { return write_all(home.path(), names, signals[1]); },
        std::chrono::microseconds(aimed ? 0 : delay(random)), [&] {
          ::close(signals[1]);
          if (aimed) wait_for_write(signals[0], target, after);
        });
    ::close(signals[0]);
    ASSERT_TRUE(child.ready);
    ASSERT_TRUE(!child.finished || child.exit_status == 0) << child.exit_status;

    const fs::path media = home.path() / "com.corvane.app" / "media";
    std::vector<std::string> present;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(media, ec)) {
      const std::string name = entry.path().filename().string();
      if (name == kMediaTempFolderName) continue;
      ASSERT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
      ASSERT_EQ(fs::file_size(entry.path()), image().size()) << name;
      ASSERT_TRUE(read_all(entry.path()) == image()) << name << " does not hold the image";
      present.push_back(name);
    }
    // Writes run in order, so the stored names are the first ones planned.
    std::vector<std::string> expected_missing(names.begin() + static_cast<std::ptrdiff_t>(present.size()), names.end());
    std::sort(present.begin(), present.end());
    std::vector<std::string> written(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(present.size()));
    std::sort(written.begin(), written.end());
    ASSERT_EQ(present, written);

    auto handle = corvane::testing::make_handle(home.path().string());
    auto missing = sync_media_missing(*handle, names);
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_EQ(*missing, expected_missing);

    if (!fs::is_empty(media / kMediaTempFolderName, ec) && !ec) ++interrupted_mid_file;
    SystemMediaWriteFs system;
    const std::string next = expected_missing.empty() ? common::new_uuid_v4_text() + ".png" : expected_missing.front();
    auto written_next = sync_media_write(*handle, next, image_base64(), system);
    ASSERT_TRUE(written_next) << written_next.error();
    EXPECT_TRUE(fs::is_empty(media / kMediaTempFolderName)) << "the next write leaves .tmp empty";
    EXPECT_TRUE(read_all(media / next) == image());
  }
  std::printf("%d of %d kills left a temporary file behind\n", interrupted_mid_file, runs);
}

}  // namespace
}  // namespace corvane::sync
