/*
 * Opens a TCP listener on the loopback address and turns the first connection to deliver a full
 * request head into a request that can be answered. One poll loop watches the listener and the
 * accepted sockets together, and each socket gathers its bytes in its own buffer until the blank
 * line arrives. That socket then moves into the returned request, whose answer is written with
 * blocking sends and ends the connection.
 */
#include "common/loopback.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <list>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "common/os_error.h"

namespace corvane::common {
namespace {

constexpr int kBacklog = 16;
constexpr std::size_t kReadChunk = 4096;
constexpr std::string_view kHeadEnd = "\r\n\r\n";

struct Pending {
  UniqueFd fd;
  std::string head;
};

bool set_nonblocking(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) {
    return false;
  }
  return ::fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

// Method and target of a request line "METHOD SP target SP version"; a line of
// another shape gives its whole text as the target, which then fails to parse
// as a URL in the caller.
std::pair<std::string, std::string> split_request_line(std::string_view head) {
  const std::string_view line = head.substr(0, head.find("\r\n"));
  const auto first = line.find(' ');
  const auto last = line.rfind(' ');
  // Covers both no space and just one. For "GET /cb?x=1 HTTP/1.1" the spaces are at 3 and 11, so
  // the target is the 7 characters from 4.
  if (first == std::string_view::npos || last == first) {
    return {"", std::string(line)};
  }
  return {std::string(line.substr(0, first)), std::string(line.substr(first + 1, last - first - 1))};
}

enum class ReadOutcome { More, Complete, Drop };

// Reads until the socket has nothing more for now (More), the head has ended (Complete), or the
// peer closed, failed or sent too much (Drop).
ReadOutcome read_some(Pending& p) {
  char buffer[kReadChunk];
  for (;;) {
    const ssize_t n = ::recv(p.fd.get(), buffer, sizeof buffer, 0);
    if (n > 0) {
      p.head.append(buffer, static_cast<std::size_t>(n));
      // Searches the whole head, not just the new chunk, because the terminator may be split
      // between two reads.
      if (p.head.find(kHeadEnd) != std::string::npos) {
        return ReadOutcome::Complete;
      }
      if (p.head.size() > kMaxRequestHead) {
        return ReadOutcome::Drop;
      }
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return ReadOutcome::More;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    return ReadOutcome::Drop;
  }
}

}  // namespace

std::expected<LoopbackListener, std::string> LoopbackListener::bind() {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.ok()) {
    return std::unexpected(os_error_text(errno));
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname below reads the choice back into `addr`, in network
  // byte order.
  addr.sin_port = 0;
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd.get(), kBacklog) != 0) {
    return std::unexpected(os_error_text(errno));
  }
  socklen_t len = sizeof addr;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return std::unexpected(os_error_text(errno));
  }
  return LoopbackListener(std::move(fd), ntohs(addr.sin_port));
}

std::expected<LoopbackRequest, LoopbackWaitError> LoopbackListener::wait_for_request(
    std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  // A fixed deadline, so interrupted polls and partial reads do not extend the wait.
  const auto deadline = Clock::now() + timeout;
  std::list<Pending> pending;
  for (;;) {
    // Rounded up, so 0.4 ms left polls for 1 ms instead of timing out early. Zero or less returns
    // here, since a negative timeout would make poll wait without limit.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return std::unexpected(LoopbackWaitError{LoopbackWaitError::Kind::TimedOut, {}});
    }
    std::vector<pollfd> fds;
    fds.push_back({fd_.get(), POLLIN, 0});
    for (const auto& p : pending) {
      fds.push_back({p.fd.get(), POLLIN, 0});
    }
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(LoopbackWaitError{LoopbackWaitError::Kind::System, os_error_text(errno)});
    }
    // Entry 0 is the listener, so fds[i] belongs to the i-th pending connection. Dropped ones only
    // lose their descriptor here and are removed after the loop, which keeps the two in step.
    auto it = pending.begin();
    for (std::size_t i = 1; i < fds.size(); ++i, ++it) {
      if (fds[i].revents == 0) {
        continue;
      }
      const ReadOutcome outcome = read_some(*it);
      if (outcome == ReadOutcome::Complete) {
        // Blocking again, so that a send in answer() waits for buffer space instead of ending with
        // EAGAIN.
        set_nonblocking(it->fd.get(), false);
        auto [method, target] = split_request_line(it->head);
        return LoopbackRequest(std::move(it->fd), std::move(method), std::move(target));
      }
      if (outcome == ReadOutcome::Drop) {
        it->fd = UniqueFd();
      }
    }
    pending.remove_if([](const Pending& p) { return !p.fd.ok(); });
    // New connections join after the scan because they have no poll entry yet; the next round
    // watches them. The non-blocking listener ends the accept loop once its queue is empty.
    if ((fds[0].revents & POLLIN) != 0) {
      for (;;) {
        UniqueFd conn(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!conn.ok()) {
          break;
        }
        pending.push_back({std::move(conn), {}});
      }
    }
  }
}

void LoopbackRequest::answer(int status, std::string_view reason, std::string_view content_type,
                             std::string_view body) {
  std::string out = fmt::format("HTTP/1.1 {} {}\r\n", status, reason);
  if (!content_type.empty()) {
    out += fmt::format("Content-Type: {}\r\n", content_type);
  }
  out += fmt::format("Content-Length: {}\r\nConnection: close\r\n\r\n", body.size());
  out += body;
  std::string_view rest = out;
  while (!rest.empty()) {
    const ssize_t n = ::send(connection_.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    // A send may take only part of the data; the loop goes on with what remains.
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::shutdown(connection_.get(), SHUT_WR);
  connection_ = UniqueFd();
}

}  // namespace corvane::common
