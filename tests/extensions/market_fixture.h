// A loopback HTTPS server answering for the market's hosts (the code host's
// web host, its user-content hosts, the update server and one host outside),
// a certificate for those names from a CA made for the run, and a handle
// whose outside addresses pin every one of them to the server.
#pragma once

#include <httplib.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "app/command_harness.h"
#include "app/states.h"
#include "config/outside_addresses.h"
#include "files/media_import_fixture.h"

namespace corvane::extensions::testing {

inline constexpr const char* kMarketHostNames[] = {
    "github.com",  "raw.githubusercontent.com", "objects.githubusercontent.com", "release-assets.githubusercontent.com",
    "api.github.com", "updates.corvane.app",    "example.org",
};

// One scripted answer.
struct MarketReply {
  int status = 200;
  std::string body{};
  std::string location{};  // sent as Location when not empty
  bool declare_length = true;  // false: chunked, with no Content-Length
};

class MarketServer {
 public:
  explicit MarketServer(const files::testing::TestCa& ca) : server_(ca.cert().c_str(), ca.key().c_str()) {
    server_.set_tcp_nodelay(true);
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      MarketReply reply{.status = 404, .body = "no such file"};
      {
        std::lock_guard lock(mutex_);
        const std::string key = req.get_header_value("Host") + req.target;
        ++hits_[key];
        if (auto it = replies_.find(key); it != replies_.end()) {
          reply = it->second;
        }
      }
      res.status = reply.status;
      if (!reply.location.empty()) {
        res.set_header("Location", reply.location);
      }
      if (reply.declare_length) {
        res.set_content(reply.body, "application/octet-stream");
        return;
      }
      res.set_chunked_content_provider("application/octet-stream",
                                       [body = reply.body](std::size_t, httplib::DataSink& sink) {
                                         sink.write(body.data(), body.size());
                                         sink.done();
                                         return true;
                                       });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~MarketServer() {
    server_.stop();
    thread_.join();
  }
  MarketServer(const MarketServer&) = delete;
  MarketServer& operator=(const MarketServer&) = delete;

  // Answers `reply` for the address "https://{host}{target}".
  void reply(const std::string& host_and_target, MarketReply reply) {
    std::lock_guard lock(mutex_);
    replies_[host_and_target] = std::move(reply);
  }
  int hits(const std::string& host_and_target) {
    std::lock_guard lock(mutex_);
    return hits_[host_and_target];
  }
  // "host:443:127.0.0.1:{port}" for every market host.
  std::string pins() const {
    std::string out;
    for (const char* host : kMarketHostNames) {
      out += fmt::format("{}{}:443:127.0.0.1:{}", out.empty() ? "" : ",", host, port_);
    }
    return out;
  }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, MarketReply> replies_;
  std::map<std::string, int> hits_;
};

// A handle with OfficialInstalls and the outside addresses pointed at a
// market server.
struct MarketWorld {
  static const files::testing::TestCa& ca() {
    static const files::testing::TestCa made(
        std::vector<std::string>(std::begin(kMarketHostNames), std::end(kMarketHostNames)));
    return made;
  }

  MarketWorld() : server(ca()), handle(corvane::testing::make_handle()) {
    handle->manage(official);
    auto addresses = std::make_shared<config::OutsideAddresses>();
    addresses->set(config::Outside::CaFile, ca().ca());
    addresses->set(config::Outside::HttpConnectTo, server.pins());
    handle->manage(std::move(addresses));
  }
  ~MarketWorld() { handle->drain_async(); }

  std::string fetch(const std::string& url, std::uint64_t max_bytes = 1024) {
    return corvane::testing::call(*handle, "market_fetch",
                                  fmt::format(R"({{"url":{},"maxBytes":{}}})", json::quote(url), max_bytes));
  }
  std::set<std::string> digests() { return official->sets.lock()->digests; }

  MarketServer server;
  std::shared_ptr<app::OfficialInstalls> official = std::make_shared<app::OfficialInstalls>();
  std::unique_ptr<app::AppHandle> handle;
};

}  // namespace corvane::extensions::testing
