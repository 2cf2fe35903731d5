// The loopback HTTPS server of the tests, seen by a benchmark through the
// table of outside addresses: the test CA trusted and localhost on the
// server's port pinned to 127.0.0.1.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "../tests/common/loopback_tls_server.h"
#include "config/outside_addresses.h"

namespace corvane::bench {

// Serves on 127.0.0.1 from construction until destruction.
class LoopbackTls {
 public:
  // `routes` registers the handlers before the server listens.
  explicit LoopbackTls(const std::function<void(httplib::SSLServer&)>& routes) {
    routes(server_.http());
    if (!server_.start()) {
      throw std::runtime_error("the loopback HTTPS server did not start");
    }
  }

  int port() const { return server_.port(); }
  // "https://localhost:{port}"
  std::string origin() const { return fmt::format("https://localhost:{}", port()); }
  // "localhost:{port}:127.0.0.1:{port}"
  std::string pin() const { return fmt::format("localhost:{0}:127.0.0.1:{0}", port()); }
  // Addresses at their defaults but for the test CA and the pin.
  std::shared_ptr<config::OutsideAddresses> addresses() const {
    auto addresses = std::make_shared<config::OutsideAddresses>();
    addresses->set(config::Outside::CaFile, testing::test_ca_file());
    addresses->set(config::Outside::HttpConnectTo, pin());
    return addresses;
  }

 private:
  testing::LoopbackTlsServer server_;
};

}  // namespace corvane::bench
