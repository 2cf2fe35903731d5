// The loopback receiver: a listener on 127.0.0.1 with a port the system
// chooses, that waits with a deadline for the first complete HTTP request head
// on any connection it accepts, and answers that one request. Browser sign-ins
// use it for their redirect.
//
// Connections that stay idle (a browser opening one ahead of time) or close
// early do not hold the wait up: whichever connection first delivers a whole
// head is the request. Only the head is read; a body is ignored.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "common/unique_fd.h"

namespace corvane::common {

// The largest request head accepted; a connection that sends more without
// ending its head is dropped.
inline constexpr std::size_t kMaxRequestHead = 16 * 1024;

// The one request received, with its connection for the answer.
class LoopbackRequest {
 public:
  LoopbackRequest(UniqueFd connection, std::string method, std::string target)
      : connection_(std::move(connection)), method_(std::move(method)), target_(std::move(target)) {}

  const std::string& method() const { return method_; }
  // The request target exactly as it came (path and query).
  const std::string& target() const { return target_; }
  // Sends a complete HTTP/1.1 answer with "Connection: close" and closes the
  // connection. A failure to send is ignored: the browser may have gone.
  void answer(int status, std::string_view reason, std::string_view content_type, std::string_view body);

 private:
  UniqueFd connection_;
  std::string method_;
  std::string target_;
};

struct LoopbackWaitError {
  enum class Kind {
    TimedOut,  // nothing complete arrived before the deadline
    System,    // the wait itself failed; `message` is the OS error text
  };
  Kind kind = Kind::System;
  std::string message;
};

// Owns the listening socket; closing it (destruction) frees the port.
// Move-only. One thread at a time.
class LoopbackListener {
 public:
  // Binds 127.0.0.1:0 and listens. Error: the OS error text.
  static std::expected<LoopbackListener, std::string> bind();

  std::uint16_t port() const { return port_; }

  // Waits at most `timeout` for the first complete request head and returns
  // it; every other accepted connection is closed. The listener stays open
  // (its owner closes it).
  std::expected<LoopbackRequest, LoopbackWaitError> wait_for_request(std::chrono::milliseconds timeout);

 private:
  LoopbackListener(UniqueFd fd, std::uint16_t port) : fd_(std::move(fd)), port_(port) {}
  UniqueFd fd_;
  std::uint16_t port_ = 0;
};

}  // namespace corvane::common
