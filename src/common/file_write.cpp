/*
 * Writes whole files in two ways: straight into the opened target, or into a temporary that is
 * then renamed over it. Both use the same write loop and turn errno into text right after the
 * failing call. The direct writers hand their open result, even a failed one, to a helper that
 * closes the descriptor; the replacing writer keeps its own, because it may have to flush before
 * closing. Names holding a NUL byte are refused before any open.
 */
#include "common/file_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include <fmt/format.h>

#include "common/os_error.h"

namespace corvane::common {

namespace {

// Tells apart the temporaries of one process's concurrent replacements.
std::atomic<std::uint64_t> temp_counter{0};

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  // A write may take only part of the bytes: if 4 of 10 are accepted, the next pass offers the
  // remaining 6. Empty input makes no write call.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Writes `bytes` to the freshly opened `fd` (negative: the open failed, errno
// tells why) and closes it.
std::expected<void, std::string> write_and_close(int fd, std::string_view bytes) {
  if (fd < 0) {
    return std::unexpected(os_error_text(errno));
  }
  if (auto written = write_all(fd, bytes); !written) {
    ::close(fd);
    return written;
  }
  // Close can report a write error that was delayed until then, so its failure counts as a failed
  // write.
  if (::close(fd) != 0) {
    return std::unexpected(os_error_text(errno));
  }
  return {};
}

}  // namespace

bool path_is_passable(const std::filesystem::path& path) {
  return path.native().find('\0') == std::string::npos;
}

std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view bytes,
                                            WriteFileOptions options) {
  if (!path_is_passable(path)) {
    return std::unexpected(os_error_text(EINVAL));
  }
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (options.no_follow ? O_NOFOLLOW : 0);
  return write_and_close(::open(path.c_str(), flags, 0644), bytes);
}

std::expected<void, std::string> write_file_at(int dir_fd, const std::string& name, std::string_view bytes) {
  if (name.find('\0') != std::string::npos) {
    return std::unexpected(os_error_text(EINVAL));
  }
  return write_and_close(::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644),
                         bytes);
}


std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                              ReplaceFileOptions options) {
  if (!path_is_passable(path)) {
    return std::unexpected(os_error_text(EINVAL));
  }
  // The process id and a counter name the temporary; O_EXCL refuses a
  // leftover of a crashed run that happened to hold the same name.
  const std::string temp =
      fmt::format("{}.{}.{}.tmp", path.native(), ::getpid(), temp_counter.fetch_add(1));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  // Leaves without the unlink below, since a file already holding this name was not created by
  // this call.
  if (fd < 0) {
    return std::unexpected(os_error_text(errno));
  }
  auto written = write_all(fd, bytes);
  if (written && options.flush && ::fsync(fd) != 0) {
    written = std::unexpected(os_error_text(errno));
  }
  // The descriptor is closed on every outcome, but a close error is kept only if nothing failed
  // earlier, so the first cause is reported.
  if (::close(fd) != 0 && written) {
    written = std::unexpected(os_error_text(errno));
  }
  if (written && ::rename(temp.c_str(), path.c_str()) != 0) {
    written = std::unexpected(os_error_text(errno));
  }
  if (!written) {
    ::unlink(temp.c_str());
  }
  return written;
}

}  // namespace corvane::common
