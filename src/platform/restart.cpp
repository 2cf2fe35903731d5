/*
 * Remembers the path of the running program file and a process-wide wish to run it again, and
 * carries that out with exec; the first call of program_file_at_start fixes the answer for good, a
 * failed read included.
 */
#include "platform/restart.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "common/os_error.h"

namespace corvane::platform {
namespace {

std::atomic<bool> g_restart{false};

}  // namespace

std::optional<std::filesystem::path> program_file_at_start() {
  static const std::optional<std::filesystem::path> file = []() -> std::optional<std::filesystem::path> {
    std::error_code ec;
    auto target = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
      return std::nullopt;
    }
    return target;
  }();
  return file;
}

void request_restart() { g_restart.store(true); }

bool restart_requested() { return g_restart.load(); }

void exec_program(const std::filesystem::path& program) {
  std::string path = program.string();
  char* const argv[] = {path.data(), nullptr};
  // Done before the exec, which on success discards unwritten stdio buffers along with the old
  // image.
  std::fflush(nullptr);
  ::execv(path.c_str(), argv);
  // Reached only when execv failed; saved at once because formatting and printing may change
  // errno.
  const int code = errno;
  std::fprintf(stderr, "%s\n", fmt::format("could not start {}: {}", path, common::os_error_text(code)).c_str());
  std::fflush(stderr);
}

}  // namespace corvane::platform
