// The running application as the MCP server sees it, in child processes that
// a test can freeze and kill: a host runs the real write poller on its own
// connection to a workspace file (heartbeat every 5 s, a pass every 400 ms),
// and a supervisor keeps one host alive while it disturbs it at random.
//
// The supervisor is forked while the test process is single-threaded and
// forks every host itself, so no host inherits a lock held by another thread
// of the test.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>

#include "../app/command_harness.h"
#include "app/setup.h"
#include "app/states.h"
#include "common/sqlite.h"
#include "common/uuid.h"
#include "db/database.h"
#include "mcp_server/write_client.h"

namespace corvane::mcp_server::testing {

// Exit statuses of a host that could not start.
inline constexpr int kHostOpenFailed = 2;
inline constexpr int kHostPollerFailed = 3;

// In a freshly forked child: dies with its parent, opens `file` and runs the
// poller until killed. Never returns.
[[noreturn]] inline void run_poller_host(const std::filesystem::path& file) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  auto handle = corvane::testing::make_handle(file.parent_path().string());
  auto conn = db::open_database(file.string());
  if (!conn) {
    ::_exit(kHostOpenFailed);
  }
  handle->manage(std::make_shared<app::AppState>(std::move(*conn)));
  handle->manage(std::make_shared<app::McpCleanupState>(common::new_uuid_v4_text()));
  if (!app::start_mcp_write_poller(*handle)) {
    ::_exit(kHostPollerFailed);
  }
  for (;;) {
    ::pause();
  }
}

// Forks a host on `file`; its pid, or -1.
inline pid_t start_poller_host(const std::filesystem::path& file) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    run_poller_host(file);
  }
  return pid;
}

// How a supervisor disturbs its host: after each quiet gap it either kills
// the host (SIGKILL, then a new one at once) or freezes it (SIGSTOP) for a
// while and resumes it (SIGCONT). Freezes stay below the server's 5-second
// busy time-out, so a frozen transaction delays the server instead of
// failing it. An aimed disturbance waits for a queued request first and
// strikes up to one poller rhythm after it appeared, when a pass is likely to
// be applying it.
struct Disturbance {
  std::chrono::milliseconds min_gap{100};
  std::chrono::milliseconds max_gap{1000};
  std::chrono::milliseconds min_freeze{200};
  std::chrono::milliseconds max_freeze{2500};
  int kill_percent = 35;
  int aimed_percent = 50;
  std::chrono::milliseconds max_aim{450};
};

struct SupervisorFigures {
  int freezes = 0;
  int kills = 0;
  int kills_in_write = 0;  // the kill left a journal: it fell inside a transaction
  int hosts_failed = 0;    // a host that exited by itself
  int failed_status = 0;   // the wait status of the last such host
};

class PollerHostSupervisor {
 public:
  static constexpr std::chrono::milliseconds kWatchInterval{5};
  static constexpr int kWatchBusyMs = 50;

  PollerHostSupervisor() = default;
  PollerHostSupervisor(const PollerHostSupervisor&) = delete;
  PollerHostSupervisor& operator=(const PollerHostSupervisor&) = delete;
  ~PollerHostSupervisor() { finish(); }

  // Forks the supervisor. REQUIRES: the calling process has no other thread.
  bool start(const std::filesystem::path& file, std::uint32_t seed, const Disturbance& disturbance) {
    int control[2];
    int report[2];
    if (::pipe(control) != 0 || ::pipe(report) != 0) {
      return false;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      // A group of its own, whose parent (the test) stays outside it: a
      // group without one is orphaned, and the kernel hangs up every frozen
      // member of an orphaned group.
      ::setpgid(0, 0);
      ::close(control[1]);
      ::close(report[0]);
      const SupervisorFigures figures = supervise(file, seed, disturbance, control[0]);
      const auto written = ::write(report[1], &figures, sizeof figures);
      ::_exit(written == static_cast<ssize_t>(sizeof figures) ? 0 : 1);
    }
    ::close(control[0]);
    ::close(report[1]);
    control_ = control[1];
    report_ = report[0];
    return pid_ > 0;
  }

  // Ends the disturbances and the host, reaps the supervisor and answers
  // what it did.
  SupervisorFigures finish() {
    SupervisorFigures figures;
    if (pid_ <= 0) {
      return figures;
    }
    ::close(control_);
    if (::read(report_, &figures, sizeof figures) != static_cast<ssize_t>(sizeof figures)) {
      figures.hosts_failed = -1;
    }
    ::close(report_);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return figures;
  }

 private:
  // Waits up to `span`; true when the parent asked to finish.
  static bool finish_asked(int control, std::chrono::milliseconds span) {
    pollfd fd{control, POLLIN, 0};
    return ::poll(&fd, 1, static_cast<int>(span.count())) > 0;
  }

  // Waits until some request is unanswered, at most `span`; true when the
  // parent asked to finish.
  static bool wait_for_request(sqlite::Connection* watch, int control, std::chrono::milliseconds span) {
    const auto give_up = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < give_up) {
      if (finish_asked(control, kWatchInterval)) {
        return true;
      }
      auto waiting = watch->query_row("SELECT EXISTS(SELECT 1 FROM mcp_write_requests WHERE response IS NULL)", {},
                                      [](const sqlite::Row& r) { return r.get_int(0); });
      if (waiting && *waiting != 0) {
        return false;
      }
    }
    return false;
  }

  static SupervisorFigures supervise(const std::filesystem::path& file, std::uint32_t seed, const Disturbance& d,
                                     int control) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    SupervisorFigures figures;
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::int64_t> gap(d.min_gap.count(), d.max_gap.count());
    std::uniform_int_distribution<std::int64_t> freeze(d.min_freeze.count(), d.max_freeze.count());
    std::uniform_int_distribution<std::int64_t> aim(0, d.max_aim.count());
    std::uniform_int_distribution<int> percent(0, 99);
    sqlite::OpenOptions watch_options;
    watch_options.busy_timeout_ms = kWatchBusyMs;
    auto watch = sqlite::Connection::open(file.string(), watch_options);
    const std::filesystem::path journal = file.string() + "-journal";
    pid_t host = start_poller_host(file);
    auto reap = [&] {
      int status = 0;
      ::waitpid(host, &status, 0);
      return status;
    };
    auto restart_if_failed = [&] {
      if (int status = 0; ::waitpid(host, &status, WNOHANG) == host) {
        ++figures.hosts_failed;
        figures.failed_status = status;
        host = start_poller_host(file);
        return true;
      }
      return false;
    };
    // The disturbances begin once the first host has written its heartbeat:
    // on a loaded machine a host killed or frozen again and again before it
    // wrote one left the writers no running application to write to.
    bool finishing = false;
    while (watch && !(finishing = finish_asked(control, kWatchInterval))) {
      if (auto running = mcp_server::application_running(**watch); running && *running) {
        break;
      }
      restart_if_failed();
    }
    while (!finishing) {
      const std::chrono::milliseconds quiet(gap(random));
      if (watch && percent(random) < d.aimed_percent) {
        if (wait_for_request(watch->get(), control, quiet) ||
            finish_asked(control, std::chrono::milliseconds(aim(random)))) {
          break;
        }
      } else if (finish_asked(control, quiet)) {
        break;
      }
      if (restart_if_failed()) {
        continue;
      }
      if (percent(random) < d.kill_percent) {
        ::kill(host, SIGKILL);
        reap();
        ++figures.kills;
        figures.kills_in_write += std::filesystem::exists(journal) ? 1 : 0;
        host = start_poller_host(file);
        continue;
      }
      ::kill(host, SIGSTOP);
      ++figures.freezes;
      const bool done = finish_asked(control, std::chrono::milliseconds(freeze(random)));
      ::kill(host, SIGCONT);
      if (done) {
        break;
      }
    }
    ::kill(host, SIGKILL);
    reap();
    return figures;
  }

  pid_t pid_ = -1;
  int control_ = -1;
  int report_ = -1;
};

}  // namespace corvane::mcp_server::testing
