#include "common/capped_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/os_error.h"

namespace corvane::common {

namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

CappedReadError io_error(int error) { return {CappedReadError::Kind::Io, os_error_text(error)}; }

}  // namespace

std::expected<std::string, CappedReadError> read_capped_file(const std::filesystem::path& path,
                                                             std::uint64_t cap) {
  struct stat meta {};
  if (::stat(path.c_str(), &meta) != 0) {
    return std::unexpected(io_error(errno));
  }
  if (!S_ISREG(meta.st_mode)) {
    return std::unexpected(CappedReadError{CappedReadError::Kind::NotRegular, {}});
  }
  if (static_cast<std::uint64_t>(meta.st_size) > cap) {
    return std::unexpected(CappedReadError{CappedReadError::Kind::TooLarge, {}});
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return std::unexpected(io_error(errno));
  }
  // Reading stops one byte past the cap: that byte tells a file that grew
  // since the stat apart from one that is exactly at it. The buffer is sized
  // by the metadata so that an unchanged file is read straight into it.
  const std::size_t limit = static_cast<std::size_t>(cap) + 1;
  std::string bytes;
  bytes.resize(std::min<std::size_t>(static_cast<std::size_t>(meta.st_size) + 1, limit));
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() >= limit) {
        break;
      }
      bytes.resize(std::min(limit, bytes.size() + kChunkBytes));
    }
    ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      int error = errno;
      ::close(fd);
      return std::unexpected(io_error(error));
    }
    if (n == 0) {
      break;
    }
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (filled > cap) {
    return std::unexpected(CappedReadError{CappedReadError::Kind::TooLarge, {}});
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace corvane::common
