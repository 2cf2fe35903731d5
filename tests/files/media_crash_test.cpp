// A process storing images for two plugins at once is killed (SIGKILL) at a
// random moment, 50 times: afterwards each plugin's ownership record still
// parses and holds every name whose store call had answered.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <random>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/command_harness.h"
#include "app/states.h"
#include "common/killed_child.h"
#include "db/database.h"
#include "db/schema_fixture.h"
#include "files/media_files.h"
#include "files/media_fixture.h"

namespace corvane::files {
namespace {

namespace fs = std::filesystem;
using db::testing::TempDir;

constexpr int kRuns = 50;
constexpr int kStoresPerPlugin = 400;
constexpr int kLongestDelayMicros = 120'000;
const std::vector<std::string> kPlugins = {"first.plugin", "second.plugin"};

// Appends one line in a single write: a kill cannot leave half of it.
void append_line(int fd, const std::string& line) {
  const std::string text = line + "\n";
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    ::_exit(5);
  }
}

// The child. Its start-up (the workspace, the handle, the log) is over before
// it signals ready, so the kill delay counts from the first store however slow
// the machine is; then both plugins store images side by side, and every
// answered store is logged as "{plugin} {name}".
class StoringChild {
 public:
  StoringChild(fs::path home, fs::path log) : home_(std::move(home)), log_(std::move(log)) {}

  int start_up() {
    auto conn = db::open_database((home_ / "com.corvane.app" / "corvane.db").string());
    if (!conn) {
      return 2;
    }
    handle_ = corvane::testing::make_handle(home_.string());
    state_.emplace(std::move(*conn));
    fd_ = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    return fd_ < 0 ? 3 : 0;
  }

  int store_images() {
    std::vector<std::thread> workers;
    for (const auto& plugin : kPlugins) {
      workers.emplace_back([&, plugin] {
        for (int i = 0; i < kStoresPerPlugin; ++i) {
          auto stored = store_media_file(*handle_, *state_, plugin, testing::kPngBytes, "png");
          if (stored) {
            append_line(fd_, plugin + " " + stored->substr(std::string("media/").size()));
          }
        }
      });
    }
    for (auto& w : workers) {
      w.join();
    }
    return 0;
  }

 private:
  fs::path home_;
  fs::path log_;
  std::unique_ptr<app::AppHandle> handle_;
  std::optional<app::AppState> state_;
  int fd_ = -1;
};

TEST(MediaCrash, OwnershipRecordsHoldEveryAnsweredStore) {
  TempDir shared;
  const fs::path template_db = shared.path() / "template.db";
  ASSERT_TRUE(db::open_database(template_db.string()));
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay(0, kLongestDelayMicros);
  std::size_t answered_total = 0;
  int killed = 0;

  for (int run = 0; run < kRuns; ++run) {
    TempDir home;
    fs::create_directories(home.path() / "com.corvane.app");
    fs::copy_file(template_db, home.path() / "com.corvane.app" / "corvane.db");
    const fs::path log = home.path() / "answered.log";
    StoringChild storing(home.path(), log);
    const auto child = corvane::testing::run_killed_child([&] { return storing.start_up(); },
                                                          [&] { return storing.store_images(); },
                                                          std::chrono::microseconds(delay(random)));
    ASSERT_TRUE(child.ready);
    ASSERT_TRUE(!child.finished || child.exit_status == 0) << child.exit_status;
    killed += child.finished ? 0 : 1;

    auto conn = db::open_database((home.path() / "com.corvane.app" / "corvane.db").string());
    ASSERT_TRUE(conn) << conn.error().to_string();
    std::ifstream lines(log);
    std::vector<std::pair<std::string, std::string>> answered;
    for (std::string plugin, name; lines >> plugin >> name;) {
      answered.emplace_back(plugin, name);
    }
    answered_total += answered.size();
    for (const auto& plugin : kPlugins) {
      const std::string value = db::testing::scalar(
          **conn, "SELECT coalesce((SELECT value FROM sync_state WHERE key = 'plugin_media_owner:" + plugin +
                      "'), '[]')");
      auto owned = parse_owned_media_list(value);
      ASSERT_TRUE(owned) << "run " << run << ": " << value;
      ASSERT_TRUE(std::is_sorted(owned->begin(), owned->end()));
      for (const auto& [who, name] : answered) {
        if (who == plugin) {
          ASSERT_TRUE(std::binary_search(owned->begin(), owned->end(), name)) << "run " << run << ": " << name;
        }
      }
    }
  }
  EXPECT_GT(answered_total, 0u) << "the kills came before any store answered";
  EXPECT_GT(killed, kRuns / 2) << "most children must be killed while storing";
  std::printf("%d of %d children killed while storing; %zu stores answered\n", killed, kRuns, answered_total);
}

}  // namespace
}  // namespace corvane::files
