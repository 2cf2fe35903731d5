/*
 * Splits a byte stream into lines of bounded length and writes lines back whole.
 * `LineReader::next` keeps unread bytes in `buffer_` between calls, so one reader must serve a
 * descriptor for its whole life.
 */
#include "mcp_server/line_io.h"

#include <unistd.h>

#include <cerrno>

namespace corvane::mcp_server {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

}  // namespace

std::optional<Line> LineReader::next() {
  for (;;) {
    const std::size_t newline = buffer_.find('\n', scanned_);
    if (newline != std::string::npos) {
      Line line;
      // The index of the line feed is the line's length: 16777216 bytes still pass, one more does
      // not.
      if (skipping_ || newline > kMaxLineBytes) {
        line.too_long = true;
        skipping_ = false;
      } else {
        line.text = buffer_.substr(0, newline);
      }
      buffer_.erase(0, newline + 1);
      scanned_ = 0;
      return line;
    }
    scanned_ = buffer_.size();
    if (buffer_.size() > kMaxLineBytes) {
      // Keep nothing of a line that can never be read whole.
      skipping_ = true;
      buffer_.clear();
      scanned_ = 0;
    }
    if (at_end_) {
      if (buffer_.empty() && !skipping_) {
        return std::nullopt;
      }
      // Input ended without a line feed: the remainder is handed out once, and the next call
      // returns none.
      Line line{std::move(buffer_), skipping_};
      if (line.too_long) {
        line.text.clear();
      }
      buffer_.clear();
      scanned_ = 0;
      skipping_ = false;
      return line;
    }
    char chunk[kReadChunk];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // End of input and errors both go round once more, so buffered bytes are still delivered.
    if (n <= 0) {
      at_end_ = true;
      continue;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

bool write_line(int fd, std::string_view text) {
  std::string out;
  out.reserve(text.size() + 1);
  out.append(text);
  out.push_back('\n');
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace corvane::mcp_server
