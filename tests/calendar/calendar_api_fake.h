// A fake calendar API on loopback TLS (the test certificate names localhost)
// answering every GET by a script, and recording each request's raw target
// and Authorization header. `serve` points the rig's Google Calendar or Graph
// address at it and pins its port to 127.0.0.1.
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "calendar/calendar_rig.h"
#include "calendar/calendar_sources.h"

namespace corvane::calendar::testing {

struct ApiReply {
  int status = 200;
  std::string body = "{}";
  std::chrono::milliseconds delay{};
};

struct ApiHit {
  std::string target;  // path and query as sent, still encoded
  std::string authorization;
};

class FakeCalendarApi {
 public:
  using Script = std::function<ApiReply(const httplib::Request&)>;

  explicit FakeCalendarApi(Script script = {})
      : server_((sync::testing::kTlsDir + "server.pem").c_str(),
                (sync::testing::kTlsDir + "server-key.pem").c_str()),
        script_(std::move(script)) {
    server_.set_tcp_nodelay(true);
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      ApiReply reply;
      {
        std::lock_guard lock(mutex_);
        hits_.push_back({req.target, req.get_header_value("Authorization")});
        if (script_) {
          reply = script_(req);
        }
      }
      std::this_thread::sleep_for(reply.delay);
      res.status = reply.status;
      res.set_content(reply.body, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~FakeCalendarApi() {
    server_.stop();
    thread_.join();
  }
  FakeCalendarApi(const FakeCalendarApi&) = delete;
  FakeCalendarApi& operator=(const FakeCalendarApi&) = delete;

  int port() const { return port_; }
  std::string origin() const { return fmt::format("https://localhost:{}", port_); }
  void script(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
  }
  std::vector<ApiHit> hits() {
    std::lock_guard lock(mutex_);
    return hits_;
  }
  // The targets of the requests whose path begins with `prefix`.
  std::vector<std::string> targets(std::string_view prefix = "") {
    std::vector<std::string> out;
    for (const auto& hit : hits()) {
      if (hit.target.starts_with(prefix)) {
        out.push_back(hit.target);
      }
    }
    return out;
  }

  // Points the provider's API address of `rig` here.
  void serve(CalendarRig& rig, Provider provider) {
    auto& addresses = rig.sign_in().addresses();
    addresses.set(provider == Provider::Google ? config::Outside::GoogleCalendarApi
                                               : config::Outside::MicrosoftGraphApi,
                  origin());
    pin(rig);
  }
  // Lets the rig's HTTP client reach this server as localhost.
  void pin(CalendarRig& rig) {
    auto& addresses = rig.sign_in().addresses();
    addresses.set(config::Outside::HttpConnectTo, fmt::format("{},localhost:{}:127.0.0.1:{}",
                                                              addresses.get(config::Outside::HttpConnectTo), port_,
                                                              port_));
  }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  Script script_;              // guarded by mutex_
  std::vector<ApiHit> hits_;   // guarded by mutex_
};

// A JSON page of a provider's list: `items` for Google, `value` for Graph,
// plus a next-page member when `next` is not empty.
inline std::string list_page(Provider provider, const std::vector<std::string>& items, const std::string& next = "") {
  std::string joined;
  for (const auto& item : items) {
    joined += (joined.empty() ? "" : ",") + item;
  }
  if (provider == Provider::Google) {
    return fmt::format(R"({{"kind":"list","items":[{}]{}}})", joined,
                       next.empty() ? "" : fmt::format(R"(,"nextPageToken":"{}")", next));
  }
  return fmt::format(R"({{"value":[{}]{}}})", joined,
                     next.empty() ? "" : fmt::format(R"(,"@odata.nextLink":"{}")", next));
}

// A workspace with calendar sharing on, both providers signed in (tokens
// "google-at" and "outlook-at") and served by their own fake, and an empty
// source-key map, as after a start.
class ConnectedCalendars : public ::testing::Test {
 protected:
  ConnectedCalendars() {
    rig_.sharing_row("true");
    google_.serve(rig_, Provider::Google);
    outlook_.serve(rig_, Provider::Outlook);
    rig_.put_token(Provider::Google, StoredToken{"google-at", std::nullopt, now_seconds() + kHour});
    rig_.put_token(Provider::Outlook, StoredToken{"outlook-at", std::nullopt, now_seconds() + kHour});
    restart();
  }
  ~ConnectedCalendars() override { restart(); }

  // What a restart does to the source-key map.
  static void restart() {
    forget_sources(Provider::Google);
    forget_sources(Provider::Outlook);
  }
  FakeCalendarApi& api(Provider provider) { return provider == Provider::Google ? google_ : outlook_; }

  static constexpr std::uint64_t kHour = 3600;
  CalendarRig rig_;
  FakeCalendarApi google_;
  FakeCalendarApi outlook_;
};

}  // namespace corvane::calendar::testing
