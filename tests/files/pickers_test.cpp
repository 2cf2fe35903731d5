/*
 * Tests the commands that open a file or folder dialog and record the choice in the linked-folder
 * list. Scripted dialogs stand in for the user: a test queues its answers first, sends the
 * commands, then compares the replies with the content of the list file. The last test uses no
 * dialogs; it kills a child process in the middle of its list updates to show that the file is
 * replaced as a whole.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/command_harness.h"
#include "app/dialogs.h"
#include "common/json.h"
#include "files/path_gate.h"
#include "files/path_gate_fixture.h"

namespace corvane::files {
namespace {

namespace fs = std::filesystem;
using testing::GateHome;

// A home whose dialogs answer from a queue.
struct PickerHome : GateHome {
  // The GateHome base is built first, so the handle already exists when the scripted dialogs are
  // registered with it. Ownership is shared, which lets a test go on queueing answers and reading
  // what was shown.
  PickerHome() : dialogs(std::make_shared<app::ScriptedDialogs>()) {
    handle->manage<app::Dialogs>(std::shared_ptr<app::Dialogs>(dialogs));
  }
  // A failing ASSERT_TRUE leaves only this helper; the calling test runs on.
  void answer(json::Value a) { ASSERT_TRUE(dialogs->queue({std::move(a)})); }
  std::string call(const std::string& name) { return corvane::testing::call(*handle, name, "{}"); }

  std::shared_ptr<app::ScriptedDialogs> dialogs;
};

std::string quoted(const fs::path& p) { return json::quote(p.string()); }

TEST(FilesPickers, ShowTheirDialogsAndCancelRecordsNothing) {
  PickerHome home;
  // "keep" is a bare word, not a canonical path, so a rewrite of the list would drop or change it.
  // Finding it unchanged shows that the file was not rewritten.
  home.write_linked("keep");
  // Nothing has been queued, and the dialog then counts as cancelled, which the command answers
  // with null.
  EXPECT_EQ(home.call("pick_file"), "null");
  EXPECT_EQ(home.call("pick_folder"), "null");
  EXPECT_EQ(home.read_linked(), "keep");
  EXPECT_EQ(json::write(home.dialogs->shown()),
            R"([{"kind":"open","filters":[{"name":"Corvane plugin package","extensions":["zip"]},)"
            R"({"name":"Signed update manifest","extensions":["json"]}]},{"kind":"folder"}])");
}

TEST(FilesPickers, RecordTheCanonicalTargetAndAnswerThePathAsChosen) {
  PickerHome home;
  const fs::path package = home.file("real/plugin.zip");
  const fs::path folder = home.folder("real/docs");
  fs::create_symlink(package, home.root() / "via-link.zip");
  home.answer(json::Value((home.root() / "via-link.zip").string()));
  EXPECT_EQ(home.call("pick_file"), quoted(home.root() / "via-link.zip"));
  // The "./" must survive in the answer although the recorded path has lost it.
  home.answer(json::Value((home.root() / "real/./docs").string()));
  EXPECT_EQ(home.call("pick_folder"), quoted(home.root() / "real/./docs"));
  const std::string recorded = fs::canonical(package).string() + "\n" + fs::canonical(folder).string();
  EXPECT_EQ(home.read_linked(), recorded);

  // The same folder again: answered, the file left as it was.
  home.answer(json::Value(folder.string()));
  EXPECT_EQ(home.call("pick_folder"), quoted(folder));
  EXPECT_EQ(home.read_linked(), recorded);
  // Reading the folder succeeds because the pick linked it; the reply has no children since
  // nothing was put in "real/docs".
  EXPECT_EQ(corvane::testing::call(*home.handle, "read_dir_tree", fmt::format(R"({{"path":{}}})", quoted(folder))),
            fmt::format(R"({{"root":{},"children":[],"truncated":false}})", json::quote(fs::canonical(folder).string())));
}

TEST(FilesPickers, RefusedChoicesRecordNothing) {
  PickerHome home;
  home.write_linked("keep");
  const fs::path gone = home.root() / "gone";
  // A name that is not UTF-8: its text form would name another path.
  const std::string bad = (home.root() / "caf").string() + "\xFF";
  fs::create_directory(fs::path(bad));
  // This folder makes that other path real: its name is what the bad byte turns into when replaced
  // by U+FFFD. Recording the repaired text would link this folder instead of the chosen one.
  home.file("caf\xEF\xBF\xBD/lookalike.txt");

  const std::pair<json::Value, std::string> cases[] = {
      {json::Value(gone.string()), "error: cannot access " + gone.string() + ": No such file or directory (os error 2)"},
      {json::Value(bad), "error: cannot link " + (home.root() / "caf").string() + "\xEF\xBF\xBD: the path is not valid UTF-8"},
      {json::Value(json::Object{{"uri", json::Value("sftp://host/x")}}),
       "error: cannot link a location that is not a local file"},
  };
  for (const auto& [answer, expected] : cases) {
    home.answer(answer);
    EXPECT_EQ(home.call("pick_folder"), expected);
  }
  EXPECT_EQ(home.read_linked(), "keep");
}

TEST(FilesPickers, ConcurrentPicksAreAllRecorded) {
  PickerHome home;
  constexpr int kPicks = 32;
  std::set<std::string> expected;
  for (int i = 0; i < kPicks; ++i) {
    const fs::path f = home.folder(fmt::format("many/f{:02}", i));
    // Which command receives which answer does not matter, because the results are compared as a
    // set.
    home.answer(json::Value(f.string()));
    expected.insert(fs::canonical(f).string());
  }
  std::vector<corvane::testing::Sent> sent;
  // All commands are sent before any reply is awaited, so their updates of the list can overlap.
  // An unguarded read, change and write would lose entries here.
  for (int i = 0; i < kPicks; ++i) sent.push_back(corvane::testing::send(*home.handle, "pick_folder", "{}"));
  for (auto& s : sent) EXPECT_NE(s.box->wait().substr(0, 7), "error: ");
  const auto listed = list_granted_folders(*home.handle);
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected);
  // The set comparison hides repeated entries; the count catches them.
  EXPECT_EQ(listed.size(), static_cast<std::size_t>(kPicks));
}

// A child process registers and revokes entries in a loop and is killed at a
// random moment; whatever moment that was, the file holds one whole list.
TEST(FilesPickers, AKilledWriterNeverLeavesAPartialList) {
  GateHome home;
  const fs::path base = fs::canonical(home.folder("base"));
  std::vector<fs::path> churn;
  std::set<std::string> known{base.string()};
  for (int i = 0; i < 6; ++i) {
    churn.push_back(fs::canonical(home.folder(fmt::format("churn/with-a-rather-long-name-{:02}", i))));
    known.insert(churn.back().string());
  }
  // The base folder is registered first and never revoked, so it must be the first line after
  // every kill.
  ASSERT_TRUE(register_linked_path(*home.handle, base));
  constexpr int kRuns = 100;
  constexpr int kMaxDelayMicros = 20000;
  // The fixed seed repeats the same delays on each execution, though where the child is stopped
  // still varies.
  std::mt19937 random(20261214);
  std::uniform_int_distribution<int> delay(0, kMaxDelayMicros);
  for (int run = 0; run < kRuns; ++run) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The loop has no exit; only the kill ends the child. Even steps register a folder and leave
      // it, odd steps register one and revoke it again. With six folders, 0, 2 and 4 stay listed
      // while 1, 3 and 5 come and go.
      for (std::size_t i = 0;; ++i) {
        const fs::path& p = churn[i % churn.size()];
        (void)register_linked_path(*home.handle, p);
        if (i % 2 == 1) (void)revoke_granted_folder(*home.handle, p.string());
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(child, SIGKILL);
    // The child is reaped before the file is read, so it can no longer be writing.
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string content = home.read_linked();
    std::vector<std::string> lines;
    // An empty last piece is kept, so a file that is empty or ends in a line feed yields "", which
    // is not a known entry and fails below.
    for (std::size_t start = 0;;) {
      const std::size_t end = content.find('\n', start);
      lines.push_back(content.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    ASSERT_EQ(lines.front(), base.string()) << "run " << run;
    for (const auto& line : lines) ASSERT_TRUE(known.contains(line)) << "run " << run << ": " << line;
  }
}

}  // namespace
}  // namespace corvane::files
