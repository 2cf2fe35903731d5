// Writing a whole file in one call, with the operating system's error text on
// failure ("{message} (os error {code})").
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::common {

struct WriteFileOptions {
  // Refuse, rather than write through, a symbolic link at the path.
  bool no_follow = false;
};

// Creates or truncates `path` (mode 0644 before the umask) and writes `bytes`
// to it. A path holding a NUL byte is refused with the text of EINVAL before
// anything is touched: the system call would stop at the NUL and write a
// different file. On a failure after the file was opened, the file may hold
// part of the bytes. Any thread.
std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view bytes,
                                            WriteFileOptions options = {});

// Whether the path can reach the system calls unchanged (holds no NUL byte).
bool path_is_passable(const std::filesystem::path& path);

}  // namespace corvane::common
