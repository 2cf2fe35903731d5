// The program's one HTTP client, on libcurl: https only, no proxy, no
// redirects (a caller that follows them does so by its own rules), time-outs
// for connecting, for a stalled transfer and (where a caller sets one) for the
// whole request, and a cap on the body counted as it arrives.
//
// Header values are checked before anything is sent: a byte outside visible
// ASCII, space and tab (a line break, say) refuses the request.
//
// The trusted certificates (the system's, or the extra CA file and the
// system's folder) are read once and shared by every request
// (common/http_trust.h).
//
// For tests, an extra trusted CA file and "host:port:target:port" pins whose
// target must be a loopback address (127.0.0.0/8 or [::1]).
//
// A caller that resolves names itself pins them (`resolve`) and lets the
// client connect to no other address (`only_addresses`), so a pin that misses
// never turns into a lookup of the client's own.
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
  std::string extra_ca_file{};
  // Pins, each "host:port:target:port"; the target must be a loopback address.
  std::vector<std::string> connect_to{};
  // Lets plain http through as well; only for a caller that has checked the
  // address itself (a development server on localhost).
  bool allow_plain_http = false;
  // Resolved names, each "host:port:address[,address...]" (IPv6 addresses in
  // brackets), used in place of the client's own lookup.
  std::vector<std::string> resolve{};
  // When set, a connection goes only to an address (numeric text, IPv6
  // without brackets) that the filter admits; any other is refused before
  // its socket is opened.
  std::function<bool(std::string_view address)> only_addresses{};
  // Sent as User-Agent when not empty.
  std::string user_agent{};
  // A 3xx response ends with its head: its body is never read.
  bool skip_redirect_body = false;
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
  // The value of the final head's Location header, as received (blanks
  // around it removed); none when the head had none.
  std::optional<std::string> location{};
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
  // The body passed max_body, as announced by the head's Content-Length
  // (nothing read) or while it arrived (the surplus piece not kept).
  bool too_large = false;
  // The status of the last response head that arrived; 0 when none did.
  long status = 0;
  // Which time-out ended the request, if one did: Connect while the
  // connection (and its TLS handshake) was still being set up, Transfer once
  // the request was on its way (the stall or the whole-request time-out).
  enum class TimeOut { None, Connect, Transfer };
  TimeOut timed_out = TimeOut::None;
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
