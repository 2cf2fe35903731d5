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

// As write_file with `no_follow`, for the entry `name` of the open folder
// `dir_fd`: a caller that walked down to the folder without following links
// writes into it without a path that could be redirected meanwhile.
std::expected<void, std::string> write_file_at(int dir_fd, const std::string& name, std::string_view bytes);

struct ReplaceFileOptions {
  // Flush the bytes to the disk before the rename. Without it a reader still
  // never sees a part of them, but a crash may leave the file empty: for
  // files that are written anew before every use.
  bool flush = true;
};

// Replaces `path` whole with `bytes` so that no reader and no crash ever sees
// a part of them: the bytes go to a new temporary file beside it (mode 0644
// before the umask), are flushed to the disk, and the temporary is renamed
// over `path`. A symbolic link at `path` is replaced, not written through. On
// failure `path` is unchanged and the temporary removed. Any thread; callers
// that read, change and replace a file serialise that themselves.
std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                              ReplaceFileOptions options = {});

// Whether the path can reach the system calls unchanged (holds no NUL byte).
bool path_is_passable(const std::filesystem::path& path);

}  // namespace corvane::common
