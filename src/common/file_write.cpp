#include "common/file_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/os_error.h"

namespace corvane::common {

bool path_is_passable(const std::filesystem::path& path) {
  return path.native().find('\0') == std::string::npos;
}

std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view bytes,
                                            WriteFileOptions options) {
  if (!path_is_passable(path)) {
    return std::unexpected(os_error_text(EINVAL));
  }
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (options.no_follow ? O_NOFOLLOW : 0);
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    return std::unexpected(os_error_text(errno));
  }
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      const int err = errno;
      ::close(fd);
      return std::unexpected(os_error_text(err));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) {
    return std::unexpected(os_error_text(errno));
  }
  return {};
}

}  // namespace corvane::common
