// The program's one HTTP client, on libcurl: https only, no proxy, no
// redirects (a caller that follows them does so by its own rules), time-outs
// for connecting, for a stalled transfer and (where a caller sets one) for the
// whole request, and a cap on the body counted as it arrives.
//
// Header values are checked before anything is sent: a byte outside visible
// ASCII, space and tab (a line break, say) refuses the request.
//
// For tests, an extra trusted CA file and "host:port:target:port" pins whose
// target must be a loopback address (127.0.0.0/8 or [::1]).
//
// A client holds no connection between requests; `send` blocks the calling
// thread until the body has arrived or the request failed. Any thread; one
// client may serve several threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::common {

inline constexpr std::size_t kMiB = std::size_t{1024} * 1024;

struct HttpSettings {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // A transfer that moves no byte for this long fails.
  std::chrono::milliseconds stall_timeout{std::chrono::seconds(60)};
  // From connecting until the body has been read; none for no limit.
  std::optional<std::chrono::milliseconds> total_timeout;
  // A larger body fails with "response larger than {n} MiB".
  std::size_t max_body = 32 * kMiB;
  // PEM file of a CA trusted besides the system's; empty for none.
  std::string extra_ca_file;
  // Pins, each "host:port:target:port"; the target must be a loopback address.
  std::vector<std::string> connect_to;
};

// Receives the body of a 2xx answer piece by piece instead of the response's
// `body` (other answers still fill `body`); false stops the transfer, which
// then fails with "could not store the response body". The cap still counts.
using HttpBodySink = std::function<bool(std::string_view piece)>;

struct HttpRequest {
  std::string method = "GET";
  std::string url{};
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};
  HttpBodySink sink{};
  // Sent as "User-Agent"; empty for none.
  std::string user_agent{};
};

struct HttpResponse {
  long status = 0;
  std::string body{};
  // For a redirect: the absolute address its Location names, else empty.
  std::string redirect_url{};
};

struct HttpError {
  enum class Stage {
    Request,  // refused before sending, or failed before a complete response head
    Body,     // the head arrived; reading the body failed
  };
  Stage stage = Stage::Request;
  std::string message{};
};

class HttpClient {
 public:
  // Checks the settings (the pins); the error text names the faulty one.
  static std::expected<HttpClient, std::string> make(HttpSettings settings);

  std::expected<HttpResponse, HttpError> send(const HttpRequest& request) const;

 private:
  explicit HttpClient(HttpSettings settings) : settings_(std::move(settings)) {}
  HttpSettings settings_;
};

// Whether `value` may be sent as a header value: visible ASCII, space, tab.
bool is_sendable_header_value(std::string_view value);

// Splits a comma-separated list of pins (blanks around entries dropped,
// empty entries skipped).
std::vector<std::string> split_pins(std::string_view list);

}  // namespace corvane::common
