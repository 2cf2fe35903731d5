// Tests against a real Secret Service: a case runs this test program again in
// a child, inside a session bus and keyring of its own, and the child runs the
// matching Live case (which skips itself when not started that way).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "db/schema_fixture.h"

namespace corvane::platform::testing {

inline constexpr const char* kLiveVariable = "CORVANE_LIVE_KEYRING";

// Whether this process is the child started for `scenario`.
inline bool live(std::string_view scenario) {
  const char* value = std::getenv(kLiveVariable);
  return value != nullptr && scenario == value;
}

// Runs the case `filter` (a gtest filter) in a child started by the shell
// script `setup`, which ends by running its arguments; returns the exit status
// and output.
inline std::pair<int, std::string> run_child(const std::string& filter, std::string_view setup,
                                             std::string_view scenario) {
  db::testing::TempDir data;
  const std::string script = data.file("setup.sh");
  if (FILE* f = std::fopen(script.c_str(), "w"); f != nullptr) {
    std::fwrite(setup.data(), 1, setup.size(), f);
    std::fclose(f);
  }
  const std::string command = fmt::format(
      "cd {0} && env -u DISPLAY XDG_DATA_HOME={0} XDG_RUNTIME_DIR={0} {1}={2} sh {3} /proc/{4}/exe "
      "--gtest_filter={5} 2>&1",
      data.path().string(), kLiveVariable, scenario, script, ::getpid(), filter);
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string output;
  char buffer[512];
  while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    output += buffer;
  }
  const int status = pipe != nullptr ? ::pclose(pipe) : -1;
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

inline constexpr std::string_view kUnlockedKeyring =
    "exec dbus-run-session -- sh -c 'eval \"$(printf pw | gnome-keyring-daemon --unlock --components=secrets)\" "
    ">/dev/null; exec \"$@\"' sh \"$@\"\n";
inline constexpr std::string_view kKeyringWithoutLogin =
    "exec dbus-run-session -- sh -c 'gnome-keyring-daemon --start --components=secrets >/dev/null; "
    "exec \"$@\"' sh \"$@\"\n";
inline constexpr std::string_view kNoBus = "unset DBUS_SESSION_BUS_ADDRESS; exec \"$@\"\n";

}  // namespace corvane::platform::testing
