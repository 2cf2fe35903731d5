// A child process that a crash test kills at a chosen moment: it starts up,
// tells the parent it is ready, then works. The parent kills it (SIGKILL) a
// given time after that signal, or lets it finish, and reaps it.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <numeric>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace corvane::testing {

struct ChildRun {
  bool ready = false;      // the child finished its start-up
  bool finished = false;   // it exited by itself (not killed)
  int exit_status = -1;    // its exit status when finished
  std::chrono::microseconds ran{0};  // from the ready signal to its end
};

// `start_up` and `work` run in the forked child and answer an exit status;
// a non-zero status of `start_up` ends the child before it signals. The child
// leaves with _exit, so no handler of the parent's runs in it. `delay`: kill
// that long after the ready signal; none lets the child run to its end.
// `in_parent`, when given, runs in the parent right after the ready signal,
// while the child works; the kill still comes `delay` after the signal, or at
// once when `in_parent` took longer than that.
inline ChildRun run_killed_child(const std::function<int()>& start_up, const std::function<int()>& work,
                                 std::optional<std::chrono::microseconds> delay,
                                 const std::function<void()>& in_parent = {}) {
  ChildRun out;
  int ready[2];
  if (::pipe(ready) != 0) {
    return out;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    if (const int status = start_up(); status != 0) ::_exit(status);
    const char byte = 'r';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(4);
    ::_exit(work());
  }
  ::close(ready[1]);
  char byte = 0;
  out.ready = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  const auto start = std::chrono::steady_clock::now();
  if (out.ready && in_parent) {
    in_parent();
  }
  if (out.ready && delay) {
    std::this_thread::sleep_until(start + *delay);
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  out.ran = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  out.finished = WIFEXITED(status);
  out.exit_status = out.finished ? WEXITSTATUS(status) : -1;
  return out;
}

// Where `count` kills land in `span` of work: the span cut into `count` equal
// slices, one kill at a random point of each, the slices in random order.
// Every stretch of the work longer than span / count meets a kill in every
// campaign, which random points promise only for counts many times larger. A
// campaign that adjusts its span as it goes passes the current one to `at`.
class SpreadKills {
 public:
  SpreadKills(int count, std::mt19937_64& random) : random_(random), slices_(static_cast<std::size_t>(count)) {
    std::iota(slices_.begin(), slices_.end(), 0);
    std::shuffle(slices_.begin(), slices_.end(), random_);
  }
  // The kill of run `run` (0 ≤ run < count) within `span`.
  std::chrono::microseconds at(int run, std::chrono::microseconds span) {
    const double width = static_cast<double>(span.count()) / static_cast<double>(slices_.size());
    const double into = std::uniform_real_distribution<double>(0.0, 1.0)(random_);
    return std::chrono::microseconds(
        static_cast<std::int64_t>(width * (static_cast<double>(slices_[static_cast<std::size_t>(run)]) + into)));
  }

 private:
  std::mt19937_64& random_;
  std::vector<int> slices_;
};

}  // namespace corvane::testing
