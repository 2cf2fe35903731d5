// Line framing on file descriptors: the server reads one message per line
// from its standard input and writes one answer per line to its output.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::mcp_server {

// The longest line the server reads; the rest of a longer line is skipped.
inline constexpr std::size_t kMaxLineBytes = std::size_t{16} << 20;

struct Line {
  std::string text;        // without its line feed
  bool too_long = false;   // the line exceeded kMaxLineBytes; `text` is empty
};

// Reads lines from a blocking descriptor it does not own.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // The next line; none at the end of input or on a read error. A last line
  // without a line feed still counts.
  std::optional<Line> next();

 private:
  int fd_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // buffer_[0, scanned_) holds no line feed
  bool skipping_ = false;    // inside a line that is too long
  bool at_end_ = false;
};

// Writes `text` and a line feed to `fd`, retrying short writes. False when the
// descriptor fails (the reader went away).
bool write_line(int fd, std::string_view text);

}  // namespace corvane::mcp_server
