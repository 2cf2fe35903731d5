// A process importing 10,000 rows is killed (SIGKILL) at a random moment: the
// next open must find an intact workspace holding either none or all of the
// rows. The default number of runs keeps the test near half a minute;
// CORVANE_TABULAR_CRASH_RUNS sets another (the full campaign is 50).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/command_harness.h"
#include "app/states.h"
#include "common/json.h"
#include "db/database.h"
#include "db/schema_fixture.h"

namespace corvane::import_export {
namespace {

namespace fs = std::filesystem;
using db::testing::TempDir;

constexpr int kDefaultRuns = 20;
constexpr int kRows = 10'000;
// Children killed side by side, to keep the campaign short.
constexpr int kParallel = 4;
constexpr const char* kRunsVariable = "CORVANE_TABULAR_CRASH_RUNS";

int run_count() {
  const char* text = std::getenv(kRunsVariable);
  const int runs = text != nullptr ? std::atoi(text) : 0;
  return runs > 0 ? runs : kDefaultRuns;
}

class TabularCrash : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    shared_ = new TempDir;
    std::ofstream csv(csv_path(), std::ios::binary);
    csv << "Title,Type,Owner,Due Date,Estimate,Area,Notes,Priority\n";
    for (int i = 1; i <= kRows; ++i) {
      csv << fmt::format("Row {0},{1},owner{2},2025-01-{3:02},{4},area {2},\"note, {0}\",p{5}\n", i,
                         i % 3 == 0 ? "issue" : "task", i % 17, i % 28 + 1, i % 13, i % 4);
    }
    auto conn = db::open_database(template_path().string());
    ASSERT_TRUE(conn) << conn.error().to_string();
  }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }
  static fs::path csv_path() { return shared_->path() / "rows.csv"; }
  static fs::path template_path() { return shared_->path() / "template.db"; }

  // A data home whose workspace is a fresh copy of the template and whose
  // linked folder holds the CSV.
  static void prepare_home(const TempDir& dir) {
    const fs::path app = dir.path() / "com.corvane.app";
    fs::create_directories(app);
    fs::copy_file(template_path(), app / "corvane.db");
    std::ofstream(app / "linked-folders.txt") << shared_->path().string();
  }

  struct Child {
    pid_t pid = -1;
    int ready = -1;  // read end of the pipe the child writes one byte to
  };

  // Forks a child that opens the workspace of `home` and imports the CSV,
  // telling the parent through a pipe when it is about to send the command.
  // Call only while this process runs no other thread of its own.
  static Child start_child(const TempDir& home) {
    int ready[2];
    if (::pipe(ready) != 0) {
      ADD_FAILURE() << "pipe failed";
      return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      auto handle = corvane::testing::make_handle(home.path().string());
      auto conn = db::open_database((home.path() / "com.corvane.app" / "corvane.db").string());
      if (!conn) ::_exit(3);
      handle->manage(std::make_shared<app::AppState>(std::move(*conn)));
      const char byte = 'r';
      if (::write(ready[1], &byte, 1) != 1) ::_exit(4);
      const std::string answer = corvane::testing::call(
          *handle, "import_delimited", R"({"path":)" + json::quote(csv_path().string()) + "}");
      ::_exit(answer.starts_with("error: ") ? 5 : 0);
    }
    ::close(ready[1]);
    return {pid, ready[0]};
  }

  // Waits until the child is ready, lets it run for `delay` (to its end when
  // none), kills and reaps it. Answers how long it ran when it ended on its
  // own. Safe on a thread of its own.
  static std::optional<std::chrono::microseconds> finish_child(Child child,
                                                               std::optional<std::chrono::microseconds> delay) {
    char byte = 0;
    const bool child_ready = ::read(child.ready, &byte, 1) == 1;
    ::close(child.ready);
    const auto start = std::chrono::steady_clock::now();
    if (child_ready && delay) {
      std::this_thread::sleep_for(*delay);
      ::kill(child.pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    const auto ran =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    if (!child_ready) return std::nullopt;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ran;
    return std::nullopt;
  }

  // Runs one batch of children side by side, each in a home of its own, the
  // i-th killed after delays[i] (or left to finish); answers the undisturbed
  // run times. The children are all forked before any waiting thread starts.
  static std::vector<std::optional<std::chrono::microseconds>> run_batch(
      const std::vector<TempDir>& homes, const std::vector<std::optional<std::chrono::microseconds>>& delays) {
    std::vector<Child> children;
    for (const TempDir& home : homes) {
      prepare_home(home);
      children.push_back(start_child(home));
    }
    std::vector<std::optional<std::chrono::microseconds>> ran(homes.size());
    std::vector<std::thread> waiters;
    for (std::size_t i = 0; i < children.size(); ++i) {
      waiters.emplace_back([&, i] { ran[i] = finish_child(children[i], delays[i]); });
    }
    for (auto& waiter : waiters) waiter.join();
    return ran;
  }

  static inline TempDir* shared_ = nullptr;
};

// "ok {imported rows}" for an intact workspace, else what went wrong.
std::string describe(const fs::path& path) {
  auto conn = db::open_database(path.string());
  if (!conn) return "cannot open: " + conn.error().to_string();
  const std::string check = db::testing::scalar(**conn, "PRAGMA integrity_check");
  if (check != "ok") return "integrity: " + check;
  return "ok " + db::testing::scalar(**conn,
                                     "SELECT count(*) FROM objects WHERE json_extract(props, '$.importRow') "
                                     "IS NOT NULL");
}

TEST_F(TabularCrash, AKilledImportLeavesNoneOrAllOfTheRows) {
  // An undisturbed batch: every child imports all rows, and the slowest one
  // bounds where the kills land.
  std::chrono::microseconds whole{0};
  {
    std::vector<TempDir> homes(kParallel);
    const auto ran = run_batch(homes, std::vector<std::optional<std::chrono::microseconds>>(kParallel));
    for (std::size_t i = 0; i < homes.size(); ++i) {
      ASSERT_TRUE(ran[i]) << "an undisturbed import failed";
      whole = std::max(whole, *ran[i]);
      EXPECT_EQ(describe(homes[i].path() / "com.corvane.app" / "corvane.db"), fmt::format("ok {}", kRows));
    }
  }
  std::mt19937_64 random(std::random_device{}());
  std::uniform_int_distribution<std::int64_t> pick(0, whole.count());
  const int runs = run_count();
  int none = 0;
  int all = 0;
  for (int done = 0; done < runs;) {
    const int batch = std::min(kParallel, runs - done);
    std::vector<TempDir> homes(batch);
    std::vector<std::optional<std::chrono::microseconds>> delays;
    for (int i = 0; i < batch; ++i) delays.emplace_back(pick(random));
    run_batch(homes, delays);
    for (int i = 0; i < batch; ++i) {
      const std::string found = describe(homes[i].path() / "com.corvane.app" / "corvane.db");
      if (found == "ok 0") {
        ++none;
      } else if (found == fmt::format("ok {}", kRows)) {
        ++all;
      } else {
        ADD_FAILURE() << "run " << done + i << ", killed after " << delays[i]->count() << " us: " << found;
      }
    }
    done += batch;
  }
  RecordProperty("none", none);
  RecordProperty("all", all);
  RecordProperty("undisturbed_us", static_cast<int>(whole.count()));
  EXPECT_EQ(none + all, runs);
}

}  // namespace
}  // namespace corvane::import_export
