// An HTTPS server (cpp-httplib) on a free port of 127.0.0.1 for the tests and
// benchmarks, serving on a thread of its own. By default it shows the test
// certificate of tests/fixtures/tls (localhost, 127.0.0.1 and the AI vendors'
// hosts, signed by the test CA); a benchmark that needs another host name
// hands in its own pair of PEM files.
//
// The port is bound when the server is made, so routes may name it; routes
// are added through http() before start(). The destructor stops the server
// and joins its thread.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>

namespace corvane::testing {

inline const std::string kTestTlsDir = std::string(CORVANE_FIXTURES_DIR) + "/tls/";

// The CA that signed the test certificate, for the HTTP client to trust.
inline std::string test_ca_file() { return kTestTlsDir + "ca.pem"; }

class LoopbackTlsServer {
 public:
  LoopbackTlsServer() : LoopbackTlsServer(kTestTlsDir + "server.pem", kTestTlsDir + "server-key.pem") {}
  LoopbackTlsServer(const std::string& cert_file, const std::string& key_file)
      : server_(cert_file.c_str(), key_file.c_str()) {
    server_.set_tcp_nodelay(true);
    port_ = server_.bind_to_any_port("127.0.0.1");
  }
  LoopbackTlsServer(const LoopbackTlsServer&) = delete;
  LoopbackTlsServer& operator=(const LoopbackTlsServer&) = delete;
  ~LoopbackTlsServer() { stop(); }

  // Where routes are added, before start().
  httplib::SSLServer& http() { return server_; }

  // Serves on a thread; answers once the server accepts connections, or
  // false when it could not bind or listen.
  bool start() {
    if (port_ <= 0) {
      return false;
    }
    thread_ = std::thread([this] {
      server_.listen_after_bind();
      ended_ = true;
    });
    while (!server_.is_running() && !ended_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return server_.is_running();
  }

  void stop() {
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }

  int port() const { return port_; }
  std::string url(std::string_view path, std::string_view host = "127.0.0.1") const {
    return fmt::format("https://{}:{}{}", host, port_, path);
  }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

}  // namespace corvane::testing
