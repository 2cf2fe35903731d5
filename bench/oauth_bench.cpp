// A whole plugin sign-in against the bare work underneath it.
//
// Sign-in: plugin_google_login for "google.identity": bind the listener, make
// state and verifier, open the URL (a fake browser on its own thread follows
// it to the redirect over a socket), receive and answer the redirect, then
// POST the code over TLS to a loopback token server and read its answer.
//
// Baseline: one bare socket accept/read/write (a client thread sends the same
// kind of redirect request, the server reads its head and writes a short
// answer) plus one bare libcurl POST of a form of the same size to the same
// token server with the same trust. Goal: a ratio of 1.5 or less.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/opener.h"
#include "app/secret_store.h"
#include "bench_paths.h"
#include "common/form_encoding.h"
#include "config/outside_addresses.h"
#include "extensions/plugin_oauth.h"
#include "loopback_tls.h"
#include "ratio_reporter.h"

namespace {

namespace app = corvane::app;
namespace config = corvane::config;

using corvane::bench::kTlsDir;
constexpr std::string_view kTokenAnswer = R"({"access_token":"at","expires_in":3599,"id_token":"it"})";
constexpr std::size_t kReadChunk = 4096;

// Sends `raw` to 127.0.0.1:port and reads until the peer closes.
std::string send_and_read(int port, const std::string& raw) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  std::string out;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    static_cast<void>(::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL));
    char buf[kReadChunk];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
      out.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return out;
}

std::string redirect_request(const std::string& query) {
  return fmt::format("GET /?{} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", query);
}

// The fake browser: one thread per opened URL, joined before the next.
class BrowserOpener : public app::Opener {
 public:
  ~BrowserOpener() override { join(); }
  std::expected<void, std::string> open_url(const std::string& url) override {
    join();
    browser_ = std::thread([url] {
      std::map<std::string, std::string> params;
      for (auto& [k, v] : corvane::common::form_decode(url.substr(url.find('?') + 1))) {
        params[k] = v;
      }
      const std::string& redirect = params["redirect_uri"];
      const int port = std::stoi(redirect.substr(redirect.rfind(':') + 1));
      send_and_read(port, redirect_request("code=4%2F0Abc&state=" + params["state"]));
    });
    return {};
  }
  void join() {
    if (browser_.joinable()) {
      browser_.join();
    }
  }

 private:
  std::thread browser_;
};

struct Shared {
  std::unique_ptr<corvane::bench::LoopbackTls> server;
  std::unique_ptr<app::AppHandle> handle;
  std::string form;  // a token form of the sign-in's size
};

Shared& shared() {
  static Shared s;
  return s;
}

bool prepare() {
  auto& s = shared();
  s.server = std::make_unique<corvane::bench::LoopbackTls>([](httplib::SSLServer& server) {
    server.Post("/token", [](const httplib::Request& req, httplib::Response& res) {
      if (shared().form.empty()) {
        shared().form = req.body;
      }
      res.set_content(std::string(kTokenAnswer), "application/json");
    });
  });
  s.handle = std::make_unique<app::AppHandle>(
      std::make_unique<corvane::bench::FixedHome>(std::filesystem::temp_directory_path()));
  auto addresses = s.server->addresses();
  addresses->set(config::Outside::GoogleTokenUrl, s.server->origin() + "/token");
  addresses->set(config::Outside::PluginGoogleClientId, "plugin-client.apps.example");
  s.handle->manage(addresses);
  s.handle->manage<app::Opener>(std::make_shared<BrowserOpener>());
  ::setenv("CORVANE_SYNC_GOOGLE_CLIENT_SECRET", "bench-secret", 1);
  return true;
}

void BM_SignIn(benchmark::State& state) {
  for (auto _ : state) {
    auto r = corvane::extensions::plugin_google_login(*shared().handle, "google.identity");
    if (!r) {
      state.SkipWithError(r.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(r->access_token.size());
  }
}
BENCHMARK(BM_SignIn)->Unit(benchmark::kMillisecond)->UseRealTime();

std::size_t keep(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// One accept, head read and answer on a bare listening socket.
bool bare_socket_round() {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener, 1);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);
  std::thread client([port] { send_and_read(port, redirect_request("code=4%2F0Abc&state=0123456789")); });
  const int conn = ::accept(listener, nullptr, nullptr);
  std::string head;
  char buf[kReadChunk];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(conn, buf, sizeof buf, 0);
    if (n <= 0) {
      break;
    }
    head.append(buf, static_cast<std::size_t>(n));
  }
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
  static_cast<void>(::send(conn, answer.data(), answer.size(), MSG_NOSIGNAL));
  ::close(conn);
  client.join();
  ::close(listener);
  return !head.empty();
}

void BM_SocketAndBareCurl(benchmark::State& state) {
  const auto& s = shared();
  const std::string url = s.server->origin() + "/token";
  const std::string pin = s.server->pin();
  const std::string ca = kTlsDir + "ca.pem";
  for (auto _ : state) {
    if (!bare_socket_round()) {
      state.SkipWithError("socket round failed");
      return;
    }
    CURL* c = curl_easy_init();
    curl_slist* pins = curl_slist_append(nullptr, pin.c_str());
    std::string answer;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, s.form.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s.form.size()));
    curl_easy_setopt(c, CURLOPT_CONNECT_TO, pins);
    curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, "/etc/ssl/certs");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &keep);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    const CURLcode rc = curl_easy_perform(c);
    curl_slist_free_all(pins);
    curl_easy_cleanup(c);
    if (rc != CURLE_OK) {
      state.SkipWithError(curl_easy_strerror(rc));
      return;
    }
  }
}
BENCHMARK(BM_SocketAndBareCurl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!prepare()) {
    return 1;
  }
  // The baseline posts a form of the sign-in's own size: take it from one
  // sign-in before measuring.
  if (!corvane::extensions::plugin_google_login(*shared().handle, "google.identity")) {
    return 1;
  }
  const int status = corvane::bench::run_with_ratios(argc, argv, {{"BM_SignIn/real_time", "BM_SocketAndBareCurl/real_time"}});
  shared().handle.reset();
  shared().server.reset();
  return status;
}
