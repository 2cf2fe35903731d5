// A media workspace with a plugin allowed to import images, a CA and a server
// certificate made with openssl for this run, and an HTTPS server on loopback
// whose names the test resolver maps to 127.0.0.1.
#pragma once

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "files/media_import.h"
#include "media_fixture.h"

namespace corvane::files::testing {

using media_import::Address;

// Runs a shell command line; false when it failed.
inline bool run_quietly(const std::string& line) { return std::system((line + " >/dev/null 2>&1").c_str()) == 0; }

// A CA and, when `server_names` is not empty, a server certificate for those
// names signed by it, in a temporary folder.
class TestCa {
 public:
  explicit TestCa(const std::vector<std::string>& server_names = {}) {
    const std::string d = dir_.path().string();
    constexpr std::string_view kKey = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    EXPECT_TRUE(run_quietly(fmt::format("openssl req -x509 {} -keyout {}/ca-key.pem -out {}/ca.pem -days 2 "
                                        "-subj /CN=test-ca",
                                        kKey, d, d)));
    if (server_names.empty()) {
      return;
    }
    std::string names;
    for (const auto& n : server_names) {
      names += (names.empty() ? "DNS:" : ",DNS:") + n;
    }
    std::ofstream(d + "/ext.cnf") << "subjectAltName=" << names << "\n";
    EXPECT_TRUE(run_quietly(fmt::format("openssl req {} -keyout {}/server-key.pem -out {}/server.csr -subj /CN={}",
                                        kKey, d, d, server_names.front())));
    EXPECT_TRUE(run_quietly(fmt::format("openssl x509 -req -in {0}/server.csr -CA {0}/ca.pem -CAkey {0}/ca-key.pem "
                                        "-CAcreateserial -out {0}/server.pem -days 2 -extfile {0}/ext.cnf",
                                        d)));
  }
  std::string ca() const { return dir_.file("ca.pem"); }
  std::string cert() const { return dir_.file("server.pem"); }
  std::string key() const { return dir_.file("server-key.pem"); }

 private:
  db::testing::TempDir dir_;
};

// Holds resolver threads until released (or until the latch goes away).
class Latch {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    open_.wait(lock, [this] { return released_; });
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    open_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable open_;
  bool released_ = false;
};

// An HTTPS server on 127.0.0.1 with the routes the tests register.
class ImageServer {
 public:
  explicit ImageServer(const TestCa& ca) : server_(ca.cert().c_str(), ca.key().c_str()) { server_.set_tcp_nodelay(true); }
  ~ImageServer() {
    server_.stop();
    if (thread_.joinable()) {
      thread_.join();
    }
  }
  httplib::SSLServer& routes() { return server_; }
  void start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  int port() const { return port_; }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
};

// The names the tests resolve; every other name fails to resolve.
struct TestNames {
  std::map<std::string, std::vector<std::string>> addresses;
  std::shared_ptr<Latch> hang = std::make_shared<Latch>();
};

// A network whose resolver answers from `names` ("hang.example.com" waits on
// the latch), that also admits loopback, trusts `ca_file` and allows `limit`.
inline media_import::ImportNetwork test_network(const TestNames& names, const std::string& ca_file,
                                                std::chrono::milliseconds limit = std::chrono::seconds(2)) {
  return {
      .resolve = [names](const std::string& host) -> std::expected<std::vector<Address>, std::string> {
        if (host == "hang.example.com") {
          names.hang->wait();
        }
        auto it = names.addresses.find(host);
        if (it == names.addresses.end()) {
          return std::unexpected(std::string("Name or service not known"));
        }
        std::vector<Address> out;
        for (const auto& text : it->second) {
          out.push_back(boost::asio::ip::make_address(text));
        }
        return out;
      },
      .admits = [](const Address& a) { return a.is_loopback() || media_import::is_public_address(a); },
      .ca_file = ca_file,
      .limit = limit,
  };
}

// A media workspace holding plugin `kPlugin`, active and trusted, allowed to
// import from *.example.com.
class ImportWorkspace : public MediaWorkspace {
 protected:
  static constexpr std::string_view kPlugin = "com.test.pics";

  void add_plugin(std::string_view id, std::string_view state, bool verified, bool trusted,
                  std::string_view manifest) {
    exec(fmt::format("INSERT INTO plugin_registry (plugin_id, version, source, install_path, manifest, verified, "
                     "user_trusted, state, installed_at, updated_at) VALUES ('{}', '1.0.0', 'package', '/p', '{}', "
                     "{}, {}, '{}', 1, 1)",
                     id, manifest, verified ? 1 : 0, trusted ? 1 : 0, state));
  }
  void add_importer() {
    add_plugin(kPlugin, "active", false, true,
               R"({"permissions":["network","media.write"],"networkHosts":["*.example.com"]})");
  }
};

}  // namespace corvane::files::testing
