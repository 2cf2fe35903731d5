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

// Reads into `bytes` from `filled` up to at most `want` bytes more, growing it
// without zero-filling the new space first. The count read (0 at the end of
// the file), or the errno of the failed read.
std::expected<std::size_t, int> read_some(int fd, std::string& bytes, std::size_t filled, std::size_t want) {
  for (;;) {
    ssize_t n = 0;
    int error = 0;
    bytes.resize_and_overwrite(filled + want, [&](char* data, std::size_t) {
      n = ::read(fd, data + filled, want);
      error = n < 0 ? errno : 0;
      return filled + static_cast<std::size_t>(std::max<ssize_t>(n, 0));
    });
    if (n >= 0) {
      return static_cast<std::size_t>(n);
    }
    if (error != EINTR) {
      return std::unexpected(error);
    }
  }
}

// Appends what `fd` holds to `bytes` until its end or until `bytes` holds
// `limit` bytes, growing it by chunks beyond its reserved capacity. Error: the
// errno of the failed read.
std::expected<void, int> read_up_to(int fd, std::string& bytes, std::size_t limit) {
  while (bytes.size() < limit) {
    const std::size_t filled = bytes.size();
    const std::size_t room = std::max(bytes.capacity() - filled, kChunkBytes);
    auto n = read_some(fd, bytes, filled, std::min(limit - filled, room));
    if (!n) {
      return std::unexpected(n.error());
    }
    if (*n == 0) {
      break;
    }
  }
  return {};
}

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
  bytes.reserve(std::min<std::size_t>(static_cast<std::size_t>(meta.st_size) + 1, limit));
  auto read = read_up_to(fd, bytes, limit);
  ::close(fd);
  if (!read) {
    return std::unexpected(io_error(read.error()));
  }
  if (bytes.size() > cap) {
    return std::unexpected(CappedReadError{CappedReadError::Kind::TooLarge, {}});
  }
  return bytes;
}

std::expected<std::string, std::string> read_file_prefix(const std::filesystem::path& path, std::uint64_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return std::unexpected(os_error_text(errno));
  }
  const auto wanted = static_cast<std::size_t>(limit);
  std::string bytes;
  // Sized by the metadata so that an unchanged file is read in one go.
  struct stat meta {};
  if (::fstat(fd, &meta) == 0 && meta.st_size >= 0) {
    bytes.reserve(std::min(wanted, static_cast<std::size_t>(meta.st_size)));
  }
  auto read = read_up_to(fd, bytes, wanted);
  ::close(fd);
  if (!read) {
    return std::unexpected(os_error_text(read.error()));
  }
  return bytes;
}

}  // namespace corvane::common
