// The process runner: what the child is given (streams, descriptors, group),
// what comes back (exit, output within its cap), and the time limit that
// kills and reaps the whole group.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ai/agent_fixture.h"
#include "common/process.h"

namespace corvane::common {
namespace {

using namespace std::chrono_literals;
using ai::testing::gone_within;
using ai::testing::zombie_children;

ProcessRun shell(std::string script) {
  return ProcessRun{.program = "/bin/sh", .args = {"-c", std::move(script)}, .out = ChildOutput::Capture,
                    .err = ChildOutput::Capture};
}

TEST(ProcessRunner, CapturesBothStreamsAndTheExitCode) {
  auto r = run_process(shell("printf out; printf err >&2; exit 3"));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_EQ(r->out, "out");
  EXPECT_EQ(r->err, "err");
  EXPECT_FALSE(r->timed_out);

  // Null streams keep nothing; a signal leaves no exit code.
  ProcessRun quiet = shell("echo lost; kill -9 $$");
  quiet.out = ChildOutput::Null;
  r = run_process(quiet);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->out, "");
  EXPECT_FALSE(r->exit_code.has_value());
  EXPECT_EQ(r->signal, SIGKILL);
}

TEST(ProcessRunner, KeepsOutputUpToItsCapAndStillDrainsTheRest) {
  // 1 MiB through a pipe would block a writer that nobody reads.
  ProcessRun run = shell("head -c 1048576 /dev/zero; echo done >&2");
  run.output_cap = 10;
  auto r = run_process(run);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->out.size(), 10u);
  EXPECT_TRUE(r->truncated);
  EXPECT_EQ(r->err, "done\n");
  EXPECT_EQ(r->exit_code, 0);
}

TEST(ProcessRunner, ChildGetsNullInputNoInheritedDescriptorsAndItsOwnGroup) {
  // A descriptor of ours without close-on-exec must not reach the child. The
  // shell's descriptors are listed by a command of their own, not through a
  // pipe: the shell holds a pipe's ends while its commands start, and `ls`
  // would see them whenever it ran first.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  auto r = run_process(shell("readlink /proc/$$/fd/0; ls /proc/$$/fd; "
                             "set -- $(cut -d' ' -f1,5 /proc/$$/stat); [ \"$1\" = \"$2\" ] && echo leader"));
  ::close(leaked);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->out, "/dev/null\n0\n1\n2\nleader\n");
}

TEST(ProcessRunner, MissingProgramIsAnErrorNumber) {
  auto r = run_process(ProcessRun{.program = "/nonexistent/agent"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), ENOENT);
}

TEST(ProcessRunner, TimeLimitTermsThenKillsTheWholeGroupAndReaps) {
  // The shell ignores SIGTERM, so only the SIGKILL after the grace ends it;
  // its background sleeper must go with it.
  ProcessRun run = shell("trap '' TERM; sleep 300 & echo $!; wait; wait");
  run.time_limit = 300ms;
  run.kill_grace = 300ms;
  const auto start = std::chrono::steady_clock::now();
  auto r = run_process(run);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->signal, SIGKILL);
  EXPECT_GE(took, 600ms);
  EXPECT_LT(took, 5s);
  EXPECT_TRUE(gone_within(std::stoi(r->out), 2s));
  EXPECT_EQ(zombie_children(), 0);
}

TEST(ProcessRunner, WorkingFolderErrorCapAndTheGroupEndedOnExit) {
  const auto folder = std::filesystem::canonical(std::filesystem::temp_directory_path());
  // The sleeper holds both pipes; without the group kill it would outlive
  // the run.
  ProcessRun run = shell("pwd; head -c 100 /dev/zero >&2; sleep 300 & echo $!");
  run.working_dir = folder;
  run.error_cap = 10;
  run.end_group_on_exit = true;
  auto r = run_process(run);
  ASSERT_TRUE(r.has_value());
  const auto newline = r->out.find('\n');
  EXPECT_EQ(r->out.substr(0, newline), folder.string());
  EXPECT_EQ(r->err, std::string(10, '\0'));
  EXPECT_TRUE(r->err_truncated);
  EXPECT_FALSE(r->out_truncated);
  EXPECT_TRUE(gone_within(std::stoi(r->out.substr(newline + 1)), 2s));

  run.working_dir = "/nonexistent/folder";
  EXPECT_EQ(run_process(run).error(), ENOENT);
}

TEST(ProcessRunner, DetachedStartIsReapedWhenItEnds) {
  auto pid = start_detached("/bin/sh", {"-c", "exit 0"});
  ASSERT_TRUE(pid.has_value());
  // Reaped: not even a zombie is left in the process table.
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (std::filesystem::exists("/proc/" + std::to_string(*pid)) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(*pid)));
  EXPECT_EQ(start_detached("/nonexistent/terminal", {}).error(), ENOENT);
}

}  // namespace
}  // namespace corvane::common
