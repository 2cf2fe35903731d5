// Starting outside programs.
//
// Every child is started with posix_spawn in a process group of its own, with
// standard input on /dev/null and every descriptor above 2 closed, and with
// the default signal dispositions and an empty signal mask. The program path
// is used as given (no PATH search): callers look programs up themselves.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane::common {

// Where a child's standard output or error goes.
enum class ChildOutput {
  Null,     // /dev/null
  Capture,  // a pipe, read into the result up to the output cap
};

struct ProcessRun {
  std::filesystem::path program{};  // the executable; argv[0] is this path
  std::vector<std::string> args{};  // the arguments after argv[0]
  ChildOutput out = ChildOutput::Null;
  ChildOutput err = ChildOutput::Null;
  // Bytes kept of each captured stream; the rest is read and dropped.
  std::size_t output_cap = 1 << 20;
  // Bytes kept of captured standard error when it differs from `output_cap`.
  std::optional<std::size_t> error_cap{};
  // The child's working folder; none: this process's own.
  std::optional<std::filesystem::path> working_dir{};
  // Once the child has exited, SIGKILL whatever is left of its group, so that
  // a process it started cannot hold the pipes open.
  bool end_group_on_exit = false;
  // None: wait for the child however long it takes. Otherwise, at the
  // deadline the group gets SIGTERM and, `kill_grace` later, SIGKILL; a zero
  // grace sends SIGKILL at once.
  std::optional<std::chrono::milliseconds> time_limit{};
  std::chrono::milliseconds kill_grace{2000};
};

struct ProcessResult {
  std::optional<int> exit_code;  // none when a signal ended the child
  int signal = 0;                // the ending signal, else 0
  bool timed_out = false;        // the time limit was reached and the group killed
  std::string out;               // captured standard output (at most the cap)
  std::string err;               // captured standard error (at most the cap)
  bool truncated = false;        // a captured stream went past its cap
  bool out_truncated = false;    // standard output went past its cap
  bool err_truncated = false;    // standard error went past its cap

  bool succeeded() const { return exit_code == 0; }
};

// Runs the program to its end, draining the captured pipes with poll while
// it runs; its exit is noticed at once (through a pidfd). The child is always
// reaped before this returns. After a time-out
// the rest of its group is killed as well. When the child has exited but a
// process it left behind still holds a pipe, the pipe is read for at most a
// short while more and then abandoned.
// Error: the errno of a child that could not be started (ENOENT, EACCES,
// E2BIG for an argument longer than the system takes, the working folder's
// errno…) or of a pipe that could not be made.
std::expected<ProcessResult, int> run_process(const ProcessRun& run);

// Starts the program with standard output and error inherited (standard input
// /dev/null, descriptors above 2 closed, own group) and does not wait for it:
// a detached thread reaps it when it ends. Answers its pid, or the errno of
// the failed start.
std::expected<pid_t, int> start_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace corvane::common
