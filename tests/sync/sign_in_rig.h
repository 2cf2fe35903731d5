// A rig for browser sign-ins: an application handle with the in-memory secret
// store, a table of outside addresses, a recording opener and main window, and
// timeouts of milliseconds; a raw socket browser; and a fake Google token
// server on TLS with the test CA.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/command_harness.h"
#include "app/opener.h"
#include "app/secret_store.h"
#include "common/form_encoding.h"
#include "config/outside_addresses.h"
#include "sync/cloud_oauth.h"

namespace corvane::sync::testing {

using namespace std::chrono_literals;

inline const std::string kTlsDir = std::string(CORVANE_FIXTURES_DIR) + "/tls/";

// Connects to 127.0.0.1:port, sends `raw` and reads until the peer closes.
inline std::string raw_exchange(int port, const std::string& raw) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "<connect failed>";
  }
  static_cast<void>(::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL));
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

inline std::string get_request(const std::string& target) {
  return fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", target);
}

// The query of a URL as a map (last value wins).
inline std::map<std::string, std::string> query_map(const std::string& url) {
  std::map<std::string, std::string> out;
  const auto q = url.find('?');
  if (q == std::string::npos) {
    return out;
  }
  for (auto& [k, v] : common::form_decode(url.substr(q + 1))) {
    out[k] = v;
  }
  return out;
}

// What the fake browser does with the authorization URL: the redirect's query
// given the URL's own parameters (state echoed, a code added by default).
using Consent = std::function<std::string(const std::map<std::string, std::string>& params)>;

inline std::string grant(const std::map<std::string, std::string>& params) {
  return "code=4%2F0Ab+c&state=" + common::form_encode(params.at("state"));
}

class SignInRig {
 public:
  SignInRig() : handle_(corvane::testing::make_handle()) {
    handle_->manage<app::SecretStore>(secrets_);
    handle_->manage(addresses_);
    handle_->manage<app::Opener>(opener_);
    handle_->manage<app::MainWindow>(window_);
    handle_->manage(std::make_shared<SignInTimeouts>(SignInTimeouts{2s, 2s}));
    addresses_->set(config::Outside::CaFile, kTlsDir + "ca.pem");
    addresses_->set(config::Outside::GoogleAuthUrl, "https://accounts.google.com/o/oauth2/v2/auth");
    addresses_->set(config::Outside::PluginGoogleClientId, "plugin-client.apps.example");
    addresses_->set(config::Outside::CloudGoogleClientId, "cloud-client.apps.example");
    browse(grant);
  }

  // The fake browser follows the opened URL to the redirect URI it names.
  void browse(Consent consent) {
    opener_->follow([this, consent](const std::string& url) {
      const auto params = query_map(url);
      const std::string redirect = params.count("redirect_uri") ? params.at("redirect_uri") : "";
      const int port = std::stoi(redirect.substr(redirect.rfind(':') + 1));
      const std::string page = raw_exchange(port, get_request("/?" + consent(params)));
      std::lock_guard lock(mutex_);
      pages_.push_back(page);
    });
  }
  std::vector<std::string> pages() {
    std::lock_guard lock(mutex_);
    return pages_;
  }

  app::AppHandle& app() { return *handle_; }
  app::MemorySecretStore& secrets() { return *secrets_; }
  config::OutsideAddresses& addresses() { return *addresses_; }
  app::RecordingOpener& opener() { return *opener_; }
  app::RecordingMainWindow& window() { return *window_; }
  void timeouts(SignInTimeouts t) { *handle_->try_state<SignInTimeouts>() = t; }

 private:
  std::shared_ptr<app::MemorySecretStore> secrets_ = std::make_shared<app::MemorySecretStore>();
  std::shared_ptr<config::OutsideAddresses> addresses_ = std::make_shared<config::OutsideAddresses>();
  std::shared_ptr<app::RecordingMainWindow> window_ = std::make_shared<app::RecordingMainWindow>();
  std::mutex mutex_;
  std::vector<std::string> pages_;
  std::unique_ptr<app::AppHandle> handle_;
  // Last, so the browsers' threads are joined before the rest goes.
  std::shared_ptr<app::RecordingOpener> opener_ = std::make_shared<app::RecordingOpener>();
};

struct Seen {
  std::string path;
  std::string content_type;
  std::string body;
};

// A loopback server answering every POST with the scripted status and body
// after `delay`; on TLS with the test certificate, or plain.
template <class Server>
class FakeServer {
 public:
  template <class... Args>
  explicit FakeServer(Args&&... args) : server_(std::forward<Args>(args)...) {
    server_.set_tcp_nodelay(true);
    server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::chrono::milliseconds delay{};
      {
        std::lock_guard lock(mutex_);
        seen_.push_back({req.path, req.get_header_value("Content-Type"), req.body});
        res.status = status_;
        res.set_content(body_, "application/json");
        delay = delay_;
      }
      std::this_thread::sleep_for(delay);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) {
      std::this_thread::sleep_for(1ms);
    }
  }
  ~FakeServer() {
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  void answer(int status, std::string body, std::chrono::milliseconds delay = {}) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
    delay_ = delay;
  }
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  int status_ = 200;
  std::string body_ = "{}";
  std::chrono::milliseconds delay_{};
  std::vector<Seen> seen_;
};

// Google's token and revocation endpoints on TLS; the rig's addresses point
// at it (the test certificate names localhost).
class FakeGoogle : public FakeServer<httplib::SSLServer> {
 public:
  explicit FakeGoogle(SignInRig& rig)
      : FakeServer<httplib::SSLServer>((kTlsDir + "server.pem").c_str(), (kTlsDir + "server-key.pem").c_str()) {
    rig.addresses().set(config::Outside::HttpConnectTo, fmt::format("localhost:{0}:127.0.0.1:{0}", port()));
    rig.addresses().set(config::Outside::GoogleTokenUrl, fmt::format("https://localhost:{}/token", port()));
    rig.addresses().set(config::Outside::GoogleRevokeUrl, fmt::format("https://localhost:{}/revoke", port()));
  }
};

}  // namespace corvane::sync::testing
