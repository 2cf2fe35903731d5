/*
 * Starts outside programs with posix_spawn and either follows one to its end while collecting its
 * output, or leaves it running. Both ways queue the child's setup in a SpawnSetup, whose prepare
 * must succeed before spawn is called. run_process then loops: look for the exit, apply the
 * deadlines, sleep in poll, drain the pipes into the result. The child stays unreaped throughout
 * that loop because its pid also names the group that signals go to; the final reap fills in the
 * exit status.
 */
#include "common/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <functional>
#include <initializer_list>
#include <thread>

#include "common/unique_fd.h"

extern char** environ;

namespace corvane::common {
namespace {

using Clock = std::chrono::steady_clock;

// How often the loop looks at the child while no pipe has anything to say,
// when the system gives no pidfd to wait on.
constexpr std::chrono::milliseconds kTick{10};
// How long pipes are still read after the child has exited, for output that
// a left-behind process keeps open.
constexpr std::chrono::milliseconds kAfterExitLinger{500};
constexpr std::size_t kReadChunk = 16 * 1024;
constexpr const char* kDevNull = "/dev/null";

// What a child's descriptor 1 or 2 becomes.
struct Target {
  int pipe_end = -1;  // dup2 this write end; -1: /dev/null, or inherited when `inherit`
  bool inherit = false;
};

// Owns the spawn attribute objects for the length of one start.
class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attr_);
  }
  // The spawn objects may own memory, so a copy would destroy the same memory twice.
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Returns 0 or the errno of the failed step.
  int prepare(Target out, Target err, const std::optional<std::filesystem::path>& working_dir = std::nullopt) {
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // The dispositions of SIGKILL and SIGSTOP cannot be changed, so both stay out of the set to
    // reset.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    const short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // File actions run in the child in the order added: the redirects must precede the close-from,
    // which would otherwise close the pipe ends they copy. Process group 0 makes the child's pid
    // its group id, which run_process relies on when it signals -pid.
    const std::array<std::function<int()>, 8> steps{
        [&] { return ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, kDevNull, O_RDONLY, 0); },
        [&] { return redirect(STDOUT_FILENO, out); },
        [&] { return redirect(STDERR_FILENO, err); },
        [&] { return ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1); },
        [&] { return ::posix_spawnattr_setsigmask(&attr_, &none); },
        [&] { return ::posix_spawnattr_setsigdefault(&attr_, &all); },
        [&] { return ::posix_spawnattr_setpgroup(&attr_, 0); },
        [&] { return ::posix_spawnattr_setflags(&attr_, flags); },
    };
    for (const auto& step : steps) {
      if (const int rc = step(); rc != 0) {
        return rc;
      }
    }
    if (working_dir) {
      // Takes effect before the program is executed, so a relative program path is looked up from
      // the new folder.
      return ::posix_spawn_file_actions_addchdir_np(&actions_, working_dir->c_str());
    }
    return 0;
  }

  std::expected<pid_t, int> spawn(const std::filesystem::path& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string program_text = program.string();
    argv.push_back(program_text.data());
    // argv needs writable char pointers, hence the copies; they must not be resized or freed
    // before posix_spawn returns.
    std::vector<std::string> copies(args);
    for (auto& a : copies) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program_text.c_str(), &actions_, &attr_, argv.data(), environ);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (rc != 0) {
      return std::unexpected(rc);
    }
    return pid;
  }

 private:
  int redirect(int fd, Target target) {
    if (target.inherit) {
      return 0;
    }
    if (target.pipe_end >= 0) {
      return ::posix_spawn_file_actions_adddup2(&actions_, target.pipe_end, fd);
    }
    return ::posix_spawn_file_actions_addopen(&actions_, fd, kDevNull, O_WRONLY, 0);
  }

  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

std::expected<Pipe, int> make_pipe() {
  std::array<int, 2> fds{};
  // Close-on-exec keeps both ends out of programs started elsewhere in this process; the
  // descriptor that dup2 makes in the child does not carry the flag.
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
    return std::unexpected(errno);
  }
  Pipe p{UniqueFd(fds[0]), UniqueFd(fds[1])};
  ::fcntl(p.read.get(), F_SETFL, O_NONBLOCK);
  return p;
}

// One captured stream on the parent's side.
struct Drain {
  UniqueFd fd;
  // Borrowed from the caller's ProcessResult, like `truncated`, so that result must outlive the
  // drain.
  std::string* into = nullptr;
  std::size_t cap = 0;
  bool* truncated = nullptr;

  bool open() const { return fd.ok(); }
};

// Reads what is there now; closes the descriptor at end of file or error.
void read_available(Drain& d) {
  std::array<char, kReadChunk> buf{};
  while (d.open()) {
    const ssize_t n = ::read(d.fd.get(), buf.data(), buf.size());
    if (n > 0) {
      // With a cap of 10 and 8 bytes held, a read of 5 keeps 2 and marks the stream truncated.
      // Later reads keep nothing but still empty the pipe, so the child does not block on a full
      // one.
      const std::size_t room = d.cap > d.into->size() ? d.cap - d.into->size() : 0;
      const std::size_t take = std::min(room, static_cast<std::size_t>(n));
      d.into->append(buf.data(), take);
      *d.truncated = *d.truncated || take < static_cast<std::size_t>(n);
      continue;
    }
    // Nothing to read for now, or interrupted: the descriptor stays open for the next round.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      return;
    }
    d.fd = UniqueFd();
  }
}

// A child that calls exit(3) gives exit_code 3 and signal 0; one ended by SIGKILL leaves exit_code
// empty and sets signal to 9.
void record_status(int status, ProcessResult& result) {
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
}

// Has the child ended? Looks without reaping, so that its pid, and with it
// the process group, stays reserved until the caller reaps it.
bool has_ended(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    // An error other than an interruption counts as ended, so the loop cannot wait forever on a
    // child that can no longer be queried.
    return errno != EINTR;
  }
  return info.si_pid == pid;
}

// A descriptor that polls readable once the child has ended; not owning one
// (an old kernel) leaves the loop looking every kTick.
UniqueFd open_pidfd(pid_t pid) { return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))); }

// Milliseconds for poll until the earliest of `wakes` (rounded up), or -1
// to wait for a descriptor alone.
int poll_timeout(Clock::time_point now, std::initializer_list<std::optional<Clock::time_point>> wakes) {
  std::optional<Clock::time_point> first;
  for (const auto& w : wakes) {
    if (w && (!first || *w < *first)) {
      first = w;
    }
  }
  if (!first) {
    return -1;
  }
  if (*first <= now) {
    return 0;
  }
  // 1.2 ms becomes 2: rounding down would wake the loop early and make it spin until the deadline.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*first - now).count());
}

void reap(pid_t pid, ProcessResult& result) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return;
    }
  }
  record_status(status, result);
}

}  // namespace

std::expected<ProcessResult, int> run_process(const ProcessRun& run) {
  ProcessResult result;
  // In these arrays index 0 is standard output and index 1 standard error.
  std::array<Drain, 2> drains;
  std::array<Target, 2> targets;
  std::array<UniqueFd, 2> write_ends;
  const std::array<ChildOutput, 2> modes{run.out, run.err};
  const std::array<std::string*, 2> sinks{&result.out, &result.err};
  const std::array<std::size_t, 2> caps{run.output_cap, run.error_cap.value_or(run.output_cap)};
  const std::array<bool*, 2> cut_flags{&result.out_truncated, &result.err_truncated};
  for (std::size_t i = 0; i < drains.size(); ++i) {
    if (modes[i] != ChildOutput::Capture) {
      continue;
    }
    auto p = make_pipe();
    if (!p) {
      return std::unexpected(p.error());
    }
    targets[i].pipe_end = p->write.get();
    write_ends[i] = std::move(p->write);
    drains[i] = Drain{std::move(p->read), sinks[i], caps[i], cut_flags[i]};
  }
  SpawnSetup setup;
  if (const int rc = setup.prepare(targets[0], targets[1], run.working_dir); rc != 0) {
    return std::unexpected(rc);
  }
  auto pid = setup.spawn(run.program, run.args);
  // The parent must drop its write ends, or the pipes would never reach end of file after the
  // child exits.
  write_ends = {};
  if (!pid) {
    return std::unexpected(pid.error());
  }
  const UniqueFd exit_fd = open_pidfd(*pid);

  const auto start = Clock::now();
  std::optional<Clock::time_point> ended_at;
  std::optional<Clock::time_point> kill_at;
  while (true) {
    const auto now = Clock::now();
    if (!ended_at && has_ended(*pid)) {
      ended_at = now;
      if (result.timed_out || run.end_group_on_exit) {
        ::kill(-*pid, SIGKILL);
      }
    }
    const bool pipes_open = drains[0].open() || drains[1].open();
    // Open pipes hold the loop for at most the linger after the exit; with none open it stops at
    // once.
    if (ended_at && (!pipes_open || now >= *ended_at + kAfterExitLinger)) {
      break;
    }
    if (!ended_at && run.time_limit && !result.timed_out && now >= start + *run.time_limit) {
      result.timed_out = true;
      // With a limit of 1000 ms and a grace of 2000 ms, SIGTERM goes out at about 1000 and SIGKILL
      // at about 3000. If the child ends in between, the exit branch above kills the remaining
      // group without waiting out the grace.
      const bool at_once = run.kill_grace.count() <= 0;
      ::kill(-*pid, at_once ? SIGKILL : SIGTERM);
      if (!at_once) {
        kill_at = now + run.kill_grace;
      }
    }
    if (!ended_at && kill_at && now >= *kill_at) {
      ::kill(-*pid, SIGKILL);
      // Left set, a past time would make poll return immediately on each round.
      kill_at.reset();
    }
    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    for (auto& d : drains) {
      if (d.open()) {
        fds[count++] = pollfd{d.fd.get(), POLLIN, 0};
      }
    }
    // An ended child's pidfd stays readable, so polling it further would turn the linger into a
    // busy loop.
    const bool watch_exit = !ended_at && exit_fd.ok();
    if (watch_exit) {
      fds[count++] = pollfd{exit_fd.get(), POLLIN, 0};
    }
    // Sleep until a descriptor speaks or the next thing falls due.
    std::optional<Clock::time_point> limit_at;
    if (!ended_at && run.time_limit && !result.timed_out) {
      limit_at = start + *run.time_limit;
    }
    const auto kill_due = ended_at ? std::nullopt : kill_at;
    const auto linger_end = ended_at ? std::optional(*ended_at + kAfterExitLinger) : std::nullopt;
    const auto tick = !ended_at && !watch_exit ? std::optional(now + kTick) : std::nullopt;
    ::poll(fds.data(), count, poll_timeout(now, {limit_at, kill_due, linger_end, tick}));
    // Both drains are tried whatever poll reported; a closed one is skipped.
    for (auto& d : drains) {
      read_available(d);
    }
  }
  result.truncated = result.out_truncated || result.err_truncated;
  reap(*pid, result);
  return result;
}

std::expected<pid_t, int> start_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
  SpawnSetup setup;
  const Target inherit{.pipe_end = -1, .inherit = true};
  if (const int rc = setup.prepare(inherit, inherit); rc != 0) {
    return std::unexpected(rc);
  }
  auto pid = setup.spawn(program, args);
  if (!pid) {
    return pid;
  }
  // The pid is captured by value because the thread outlives this call. Without the wait, the
  // ended child would remain a zombie for as long as this process runs.
  std::thread([child = *pid] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}

}  // namespace corvane::common
