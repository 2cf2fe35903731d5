// A loopback HTTPS server for benchmarks, with the test certificate (it names
// localhost), and the table of outside addresses that reaches it: the test CA
// trusted and localhost on its port pinned to 127.0.0.1.
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "config/outside_addresses.h"

namespace corvane::bench {

inline const std::string kTlsDir = std::string(CORVANE_FIXTURES_DIR) + "/tls/";

// Serves on 127.0.0.1 from construction until destruction, on its own thread.
class LoopbackTls {
 public:
  // `routes` registers the handlers before the server listens.
  explicit LoopbackTls(const std::function<void(httplib::SSLServer&)>& routes)
      : server_((kTlsDir + "server.pem").c_str(), (kTlsDir + "server-key.pem").c_str()) {
    server_.set_tcp_nodelay(true);
    routes(server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~LoopbackTls() {
    server_.stop();
    thread_.join();
  }
  LoopbackTls(const LoopbackTls&) = delete;
  LoopbackTls& operator=(const LoopbackTls&) = delete;

  int port() const { return port_; }
  // "https://localhost:{port}"
  std::string origin() const { return fmt::format("https://localhost:{}", port_); }
  // "localhost:{port}:127.0.0.1:{port}"
  std::string pin() const { return fmt::format("localhost:{0}:127.0.0.1:{0}", port_); }
  // Addresses at their defaults but for the test CA and the pin.
  std::shared_ptr<config::OutsideAddresses> addresses() const {
    auto addresses = std::make_shared<config::OutsideAddresses>();
    addresses->set(config::Outside::CaFile, kTlsDir + "ca.pem");
    addresses->set(config::Outside::HttpConnectTo, pin());
    return addresses;
  }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace corvane::bench
