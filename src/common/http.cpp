/*
 * Runs one blocking HTTP request per call on a fresh libcurl handle. The settings are checked when
 * the client is made; each send then builds its header and address lists, sets the options and
 * performs the transfer. While it runs, libcurl calls back into this code for head lines, body
 * pieces, the TLS context and new sockets. The head and body callbacks share one Transfer record,
 * where they note why they stopped a transfer, because libcurl itself reports only a general write
 * error. After the transfer, send reads that record to choose between a response and an error.
 */
#include "common/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "common/http_trust.h"

namespace corvane::common {
namespace {

constexpr char kVisibleFirst = 0x20;
constexpr char kVisibleLast = 0x7e;
// Statuses below this are interim answers (1xx), after which another head follows.
constexpr long kFirstFinalStatus = 200;
constexpr const char* kSystemCaPath = "/etc/ssl/certs";
constexpr std::size_t kStatusDigits = 3;

// Global set-up must come before the first handle and run once even if several threads make
// clients together; call_once makes the others wait for it.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

constexpr long kFirstRedirectStatus = 300;
constexpr long kLastRedirectStatus = 399;

// Appends every entry to `list`; false when memory ran out.
bool append_all(std::unique_ptr<curl_slist, SlistDeleter>& list, const std::vector<std::string>& entries) {
  for (const auto& entry : entries) {
    curl_slist* next = curl_slist_append(list.get(), entry.c_str());
    if (next == nullptr) {
      return false;
    }
    // curl_slist_append returns the head of the list, which for a non-empty list is the pointer
    // already owned. Calling reset without the release would free the list just extended. When the
    // append fails, the old list is untouched and still owned.
    static_cast<void>(list.release());
    list.reset(next);
  }
  return true;
}

// What the callbacks of one transfer share.
struct Transfer {
  std::size_t max_body = 0;
  bool skip_redirect_body = false;
  std::string body{};
  const HttpBodySink* sink = nullptr;
  // Counted apart from `body`, which stays empty while a sink takes the pieces; the cap holds
  // either way.
  std::size_t received = 0;
  bool sink_failed = false;
  bool too_large = false;
  // Taken from the status line as it arrives, so it is known inside the callbacks and after a
  // transfer that was cut short.
  long head_status = 0;
  bool head_complete = false;
  // The final head ended a 3xx response whose body is not wanted.
  bool stopped_after_head = false;
  std::optional<std::string> location{};
  std::optional<std::uint64_t> content_length{};
};

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// The value of header line `line` when its name is `name` (ASCII case
// ignored), blanks around it removed.
std::optional<std::string_view> header_value(std::string_view line, std::string_view name) {
  // The length test comes first, as it makes the index of the colon valid. Only the line is
  // lowered below, so `name` must be given in lower case.
  if (line.size() <= name.size() || line[name.size()] != ':') {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) {
      return std::nullopt;
    }
  }
  return trim_blanks(line.substr(name.size() + 1));
}

// Decides, once a final head has ended, whether the body is read.
std::size_t end_of_head(Transfer& t, std::size_t n) {
  // From here on a failure counts as one of the body; send picks the error's stage by this flag.
  t.head_complete = true;
  if (t.skip_redirect_body && t.head_status >= kFirstRedirectStatus && t.head_status <= kLastRedirectStatus) {
    t.stopped_after_head = true;
    // Any return other than `n` makes libcurl abort the transfer. The flag lets send tell this
    // deliberate stop from a failure.
    return 0;
  }
  // Refuses an oversized body by its announced length, before a byte of it is read. A body without
  // a usable length is caught piece by piece in on_body.
  if (t.content_length && *t.content_length > t.max_body) {
    t.too_large = true;
    return 0;
  }
  // A declared length within the cap is room the body will fill: growing
  // the text piece by piece would copy a large body several times over.
  if (t.content_length && (t.sink == nullptr || !*t.sink)) {
    t.body.reserve(static_cast<std::size_t>(*t.content_length));
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // A body of exactly max_body bytes passes. With a cap of 10 and 8 bytes received, a piece of 2
  // is taken and a piece of 3 is refused whole.
  if (t->received + n > t->max_body) {
    t->too_large = true;
    return 0;
  }
  t->received += n;
  constexpr long kFirstRedirect = 300;
  // Only 2xx bodies go to the sink. Other answers are kept in `body`, so an error page never mixes
  // with the data the sink stores.
  if (t->sink != nullptr && *t->sink && t->head_status >= kFirstFinalStatus && t->head_status < kFirstRedirect) {
    if (!(*t->sink)(std::string_view(data, n))) {
      t->sink_failed = true;
      return 0;
    }
    return n;
  }
  t->body.append(data, n);
  return n;
}

// Notes the status of each head and whether a final (non-1xx) head ended.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A status line starts a new head, so fields noted from an earlier one, such as an interim 1xx
    // answer, must not carry over.
    t->location.reset();
    t->content_length.reset();
    const auto blank = line.find(' ');
    if (blank != std::string_view::npos) {
      constexpr int kDecimal = 10;
      // In "HTTP/1.1 404 Not Found" the first blank is at index 8, so the three characters from
      // index 9 give 404. The copy into a string supplies the terminating NUL that strtol needs.
      t->head_status = std::strtol(std::string(line.substr(blank + 1, kStatusDigits)).c_str(), nullptr, kDecimal);
    }
  } else if ((line == "\r\n" || line == "\n") && t->head_status >= kFirstFinalStatus) {
    // The blank line ends the head. One that closes a 1xx head does not get here, so the final
    // head is still awaited.
    return end_of_head(*t, n);
  } else if (auto location = header_value(line, "location")) {
    t->location = std::string(*location);
  } else if (auto length = header_value(line, "content-length")) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), value);
    // The whole text must be one number that fits 64 bits. Otherwise, as with "12x" or an empty
    // value, the length stays unset and the count in on_body alone enforces the cap.
    if (ec == std::errc() && end == length->data() + length->size()) {
      t->content_length = value;
    }
  }
  return n;
}

bool is_loopback_target(std::string_view host) {
  if (host == "[::1]") {
    return true;
  }
  in_addr v4{};
  if (inet_pton(AF_INET, std::string(host).c_str(), &v4) != 1) {
    return false;
  }
  constexpr unsigned kLoopbackNet = 127;
  constexpr unsigned kNetShift = 24;
  return (ntohl(v4.s_addr) >> kNetShift) == kLoopbackNet;
}

// "host:port:target:port" with a loopback target.
bool is_valid_pin(std::string_view pin) {
  const auto first = pin.find(':');
  const auto second = first == std::string_view::npos ? first : pin.find(':', first + 1);
  const auto last = pin.rfind(':');
  if (second == std::string_view::npos || last <= second) {
    return false;
  }
  return is_loopback_target(pin.substr(second + 1, last - second - 1));
}

// What a request trusts: the extra CA file and the system's folder, or else
// libcurl's built-in defaults (the system bundle and folder).
TrustSources trust_sources(CURL* c, const HttpSettings& settings) {
  if (!settings.extra_ca_file.empty()) {
    return {settings.extra_ca_file, kSystemCaPath};
  }
  char* file = nullptr;
  char* folder = nullptr;
  curl_easy_getinfo(c, CURLINFO_CAINFO, &file);
  curl_easy_getinfo(c, CURLINFO_CAPATH, &folder);
  // A build without such a default yields null, which becomes an empty string and so means no
  // source of that kind.
  return {file != nullptr ? file : "", folder != nullptr ? folder : ""};
}

// Carries the sources into the TLS callback and its error text back out, since the callback itself
// can return only a CURLcode.
struct TrustSetup {
  TrustSources sources;
  std::string error{};  // why the store could not be read
};

// Verifies the peer against the shared store of the request's sources; the
// connection's own store stays empty, as the request names no file for it.
CURLcode use_shared_trust(CURL*, void* ssl_ctx, void* user) {
  auto* setup = static_cast<TrustSetup*>(user);
  auto store = shared_trust_store(setup->sources);
  if (!store) {
    // Kept for send, which prefers this text to libcurl's own message for the code returned below.
    setup->error = std::move(store.error());
    return CURLE_SSL_CACERT_BADFILE;
  }
  // Takes a reference of its own.
  if (SSL_CTX_set1_verify_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store->get()) != 1) {
    setup->error = "could not set the trusted certificates";
    return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

// The shared store is an OpenSSL one, so libcurl must run on OpenSSL; with
// another TLS library each request has libcurl read the files itself.
bool curl_runs_on_openssl() {
  // Worked out on the first call and kept, as the TLS library is taken to be the same for the
  // whole process.
  static const bool openssl = [] {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info != nullptr && info->ssl_version != nullptr &&
           std::string_view(info->ssl_version).starts_with("OpenSSL/");
  }();
  return openssl;
}

// Opens a socket only for an address that the client's filter admits.
curl_socket_t open_admitted_socket(void* user, curlsocktype, curl_sockaddr* address) {
  const auto& admit = *static_cast<const std::function<bool(std::string_view)>*>(user);
  char text[INET6_ADDRSTRLEN] = {};
  const void* raw = nullptr;
  if (address->family == AF_INET) {
    raw = &reinterpret_cast<const sockaddr_in*>(&address->addr)->sin_addr;
  } else if (address->family == AF_INET6) {
    raw = &reinterpret_cast<const sockaddr_in6*>(&address->addr)->sin6_addr;
  }
  // Refuses by default: a family other than IPv4 and IPv6 leaves `raw` null, and the filter is
  // asked only about an address that could be written as text.
  if (raw == nullptr || inet_ntop(address->family, raw, text, sizeof text) == nullptr || !admit(text)) {
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype, address->protocol);
}

std::string curl_text(CURLcode code, const char* detail) {
  // The error buffer holds the more specific text, but libcurl does not fill it for every failure;
  // it must start out empty for this test to work.
  if (detail != nullptr && *detail != '\0') {
    return detail;
  }
  return curl_easy_strerror(code);
}

}  // namespace

bool is_sendable_header_value(std::string_view value) {
  // Bytes from 0x80 up fail whether char is signed or not: they are either negative, so below
  // 0x20, or greater than 0x7e.
  return std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= kVisibleFirst && c <= kVisibleLast); });
}

std::vector<std::string> split_pins(std::string_view list) {
  std::vector<std::string> out;
  while (!list.empty()) {
    const auto comma = list.find(',');
    // Without a comma the position is npos, so substr takes the whole rest and the next line ends
    // the loop.
    std::string_view entry = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    while (!entry.empty() && entry.front() == ' ') {
      entry.remove_prefix(1);
    }
    while (!entry.empty() && entry.back() == ' ') {
      entry.remove_suffix(1);
    }
    if (!entry.empty()) {
      out.emplace_back(entry);
    }
  }
  return out;
}

// The constructor is private, so a client starts out with pins that passed this check and with
// libcurl initialised.
std::expected<HttpClient, std::string> HttpClient::make(HttpSettings settings) {
  for (const auto& pin : settings.connect_to) {
    if (!is_valid_pin(pin)) {
      return std::unexpected(fmt::format("HTTP pin {} is not host:port:target:port with a loopback target", pin));
    }
  }
  init_curl_once();
  return HttpClient(std::move(settings));
}

std::expected<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request) const {
  auto refuse = [](std::string message) {
    return std::unexpected(HttpError{HttpError::Stage::Request, std::move(message)});
  };
  // This list and the two below are declared before the handle, so they are destroyed after it.
  // libcurl keeps only pointers to them and needs them for as long as the handle may use them.
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  auto append = [&headers](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next != nullptr) {
      static_cast<void>(headers.release());
      headers.reset(next);
    }
    return next != nullptr;
  };
  for (const auto& [name, value] : request.headers) {
    // The name is checked like the value, because a line break in either would start a header line
    // of its own.
    if (!is_sendable_header_value(value) || !is_sendable_header_value(name) || name.empty()) {
      return refuse(fmt::format("header {} holds a character that cannot be sent", name));
    }
    if (!append(name + ": " + value)) {
      return refuse("out of memory");
    }
  }
  // No "Expect: 100-continue" round trip for large bodies.
  if (!append("Expect:")) {
    return refuse("out of memory");
  }
  std::unique_ptr<curl_slist, SlistDeleter> pins;
  std::unique_ptr<curl_slist, SlistDeleter> resolved;
  if (!append_all(pins, settings_.connect_to) || !append_all(resolved, settings_.resolve)) {
    return refuse("out of memory");
  }

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    return refuse("could not start an HTTP transfer");
  }
  CURL* c = curl.get();
  Transfer transfer{.max_body = settings_.max_body, .skip_redirect_body = settings_.skip_redirect_body, .sink = &request.sink};
  char detail[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, settings_.allow_plain_http ? "http,https" : "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // An empty string turns proxies off, including those named by environment variables; leaving the
  // option unset would let those apply.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  // Keeps libcurl from using signals for time-outs, which would not work with several threads
  // sending at once.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method != "GET") {
    // libcurl does not copy the body, so the request must stay alive and unchanged until the
    // transfer ends. The explicit size lets the body contain NUL bytes. A GET request sends no
    // body, even if one is set.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connect_timeout.count()));
  // libcurl takes whole seconds here and reads 0 as no limit. Rounding up turns 1500 ms into 2 s,
  // and the minimum of 1 keeps a zero setting from switching the check off.
  const auto stall_seconds = std::chrono::ceil<std::chrono::seconds>(settings_.stall_timeout).count();
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max<std::int64_t>(stall_seconds, 1)));
  if (!request.user_agent.empty()) {
    if (!is_sendable_header_value(request.user_agent)) {
      return refuse("header User-Agent holds a character that cannot be sent");
    }
    curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
  }
  if (settings_.total_timeout) {
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.total_timeout->count()));
  }
  TrustSetup trust{trust_sources(c, settings_)};
  // Setting the callback can fail when the TLS library does not support it; the request then falls
  // through to naming the files. `trust` has to outlive the transfer, as the callback gets its
  // address.
  if (curl_runs_on_openssl() && curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &use_shared_trust) == CURLE_OK) {
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &trust);
    // Clearing both options keeps libcurl from loading certificates that the shared store already
    // holds.
    curl_easy_setopt(c, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    curl_easy_setopt(c, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  } else if (!settings_.extra_ca_file.empty()) {
    // Naming a file replaces libcurl's default bundle, so the system's folder is named too.
    // Without an extra file the built-in defaults stay in force.
    curl_easy_setopt(c, CURLOPT_CAINFO, settings_.extra_ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, kSystemCaPath);
  }
  if (pins) {
    curl_easy_setopt(c, CURLOPT_CONNECT_TO, pins.get());
  }
  if (resolved) {
    curl_easy_setopt(c, CURLOPT_RESOLVE, resolved.get());
  }
  if (settings_.only_addresses) {
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &open_admitted_socket);
    // Passes the address of the client's own std::function, the type open_admitted_socket casts
    // back to; the client must therefore outlive the call.
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &settings_.only_addresses);
  }
  if (!settings_.user_agent.empty()) {
    curl_easy_setopt(c, CURLOPT_USERAGENT, settings_.user_agent.c_str());
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);

  const CURLcode rc = curl_easy_perform(c);
  // A stop after a redirect's head makes libcurl report an error, yet for the caller it is a
  // complete response.
  if (rc != CURLE_OK && !transfer.stopped_after_head) {
    const auto stage = transfer.head_complete ? HttpError::Stage::Body : HttpError::Stage::Request;
    // The causes noted by the callbacks come before libcurl's text, which would speak only of a
    // failed write or a bad certificate file.
    std::string message = transfer.too_large    ? fmt::format("response larger than {} MiB", settings_.max_body / kMiB)
                          : !trust.error.empty() ? std::move(trust.error)
                          : transfer.sink_failed ? std::string("could not store the response body")
                                                 : curl_text(rc, detail);
    HttpError error{stage, std::move(message), transfer.too_large, transfer.head_status};
    if (rc == CURLE_OPERATION_TIMEDOUT) {
      curl_off_t ready = 0;
      curl_easy_getinfo(c, CURLINFO_PRETRANSFER_TIME_T, &ready);
      // The pre-transfer time stays 0 until the connection and its TLS handshake are done, which
      // tells the two kinds of time-out apart.
      error.timed_out = ready == 0 ? HttpError::TimeOut::Connect : HttpError::TimeOut::Transfer;
    }
    return std::unexpected(std::move(error));
  }
  HttpResponse response;
  response.status = transfer.head_status;
  if (rc == CURLE_OK) {
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  }
  response.body = std::move(transfer.body);
  response.location = std::move(transfer.location);
  char* redirect = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect != nullptr) {
    // The text belongs to the handle and is freed with it, so it is copied before send returns.
    response.redirect_url = redirect;
  }
  return response;
}

}  // namespace corvane::common
