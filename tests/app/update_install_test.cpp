// Installing over the program folder: a failing step, and a process killed at
// every file-system step and at random moments of a slow download. After each,
// start-up recovery leaves the old pair or the new pair, never a mix.
#include <gtest/gtest.h>

#include <random>

#include "app/update/updater.h"
#include "common/killed_child.h"
#include "update_fixture.h"

namespace corvane::app::update {
namespace {

using namespace testing;

constexpr const char* kDatabaseBytes = "SQLite format 3\0 stand-in";

// "old", "new", or what is wrong with the folder.
std::string pair_state(const UpdateWorld& w) {
  const std::string program = read_file(w.program_dir() / "corvane");
  const std::string mcp = read_file(w.program_dir() / "corvane-mcp");
  for (const auto* name : {"corvane", "corvane-mcp"}) {
    if ((fs::status(w.program_dir() / name).permissions() & fs::perms::owner_exec) == fs::perms::none) {
      return std::string(name) + " not executable";
    }
  }
  if (fs::exists(w.paths().staging())) {
    return "staging left";
  }
  if (program == kOldProgram && mcp == kOldMcp) {
    return "old";
  }
  if (program == kNewProgram && mcp == kNewMcp) {
    return "new";
  }
  return "mixed";
}

// Download, staging, saving and renames as update_install runs them.
std::expected<void, std::string> install(const UpdateWorld& w, const AvailableUpdate& update, const StepHook& hook) {
  const auto settings = updater_settings(*w.addresses);
  if (auto ok = prepare_staging(w.paths(), hook); !ok) {
    return ok;
  }
  if (auto ok = download_package(settings, update, w.paths().package()); !ok) {
    return ok;
  }
  if (auto ok = stage_programs(w.paths(), hook); !ok) {
    return ok;
  }
  return commit_staged(w.paths(), hook);
}

// Start-up recovery: whether it replaced the program file, or its error.
std::string recover(const UpdateWorld& w) {
  auto r = finish_pending_update(w.paths());
  return r ? (*r ? "program replaced" : "program kept") : r.error();
}

AvailableUpdate found(UpdateWorld& w) {
  auto update = check_for_update(updater_settings(*w.addresses));
  EXPECT_TRUE(update && *update);
  return update && *update ? **update : AvailableUpdate{};
}

TEST(UpdateInstall, FailingRenameIsFinishedAtTheNextStart) {
  for (const char* failing : {"rename corvane-mcp", "rename corvane"}) {
    SCOPED_TRACE(failing);
    UpdateWorld w;
    w.publish("1.0.0");
    ASSERT_EQ(w.call("update_check"), "\"1.0.0\"");
    w.handle->try_state<InstallTarget>()->hook = [failing](std::string_view step) -> std::expected<void, std::string> {
      if (step == failing) {
        return std::unexpected(std::string("Read-only file system (os error 30)"));
      }
      return {};
    };
    EXPECT_EQ(w.call("update_install"), "error: Read-only file system (os error 30)");
    EXPECT_EQ(read_file(w.program_dir() / "corvane"), kOldProgram);  // still the old program
    EXPECT_EQ(w.events.size(), 1U);                                     // windows saved, no restart
    EXPECT_EQ(recover(w), "program replaced");
    EXPECT_EQ(pair_state(w), "new");
    EXPECT_EQ(recover(w), "program kept");
  }
}

TEST(UpdateInstall, UnmarkedStagingIsRemovedAtStart) {
  UpdateWorld w;
  fs::create_directories(w.paths().staging());
  put_file(w.paths().staging() / "corvane", kNewProgram);
  EXPECT_EQ(recover(w), "program kept");
  EXPECT_EQ(pair_state(w), "old");
}

// Runs `install` in a child killed by the hook at step `kill_at` (counted
// from 0), or by the parent after `delay`; then recovers as start-up does.
std::string crash_and_recover(UpdateWorld& w, const AvailableUpdate& update, int kill_at,
                              std::optional<std::chrono::microseconds> delay) {
  auto child = corvane::testing::run_killed_child(
      [] { return 0; },
      [&] {
        int count = 0;
        auto hook = [&](std::string_view) -> std::expected<void, std::string> {
          if (count++ == kill_at) {
            ::raise(SIGKILL);
          }
          return {};
        };
        return install(w, update, hook) ? 0 : 1;
      },
      delay);
  EXPECT_TRUE(child.ready);
  if (child.finished) {
    EXPECT_EQ(child.exit_status, 0);
  }
  auto recovered = finish_pending_update(w.paths());
  EXPECT_TRUE(recovered.has_value());
  return pair_state(w);
}

TEST(UpdateInstall, KilledAtAnyStepLeavesOnePairOrTheOther) {
  UpdateWorld w;
  put_file(w.program_dir() / "corvane.db", kDatabaseBytes, fs::perms(0644));
  w.publish("1.0.0");
  const AvailableUpdate update = found(w);
  std::vector<std::string> states;
  // Steps: remove and create staging, two programs, marker, sync, two renames,
  // sync folder, remove staging; one more runs to the end.
  constexpr int kSteps = 11;
  for (int step = 0; step < kSteps; ++step) {
    put_file(w.program_dir() / "corvane", kOldProgram);
    put_file(w.program_dir() / "corvane-mcp", kOldMcp);
    states.push_back(crash_and_recover(w, update, step, std::nullopt));
  }
  // Once the marker is written, the next start completes the install.
  EXPECT_EQ(states, (std::vector<std::string>{"old", "old", "old", "old", "old", "new", "new", "new", "new", "new",
                                              "new"}));
  EXPECT_EQ(read_file(w.program_dir() / "corvane.db"), kDatabaseBytes);
}

TEST(UpdateInstall, KilledDuringASlowDownloadLeavesTheOldPair) {
  UpdateWorld w;
  const std::string package = new_package();
  constexpr int kPieces = 8;
  w.server.reply("/pkg.zip", {.body = package, .pieces = kPieces, .pause = 10ms});
  w.server.reply("/latest.json", {.body = manifest_json("1.0.0", w.server.url("/pkg.zip"), w.keys().sign(package))});
  const AvailableUpdate update = found(w);
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> moment_us(0, 100'000);
  constexpr int kRuns = 30;
  for (int run = 0; run < kRuns; ++run) {
    const std::string state = crash_and_recover(w, update, -1, std::chrono::microseconds(moment_us(random)));
    EXPECT_TRUE(state == "old" || state == "new") << state;
    put_file(w.program_dir() / "corvane", kOldProgram);
    put_file(w.program_dir() / "corvane-mcp", kOldMcp);
  }
}

}  // namespace
}  // namespace corvane::app::update
