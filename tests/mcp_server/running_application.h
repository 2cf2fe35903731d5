// The running application as the MCP server sees it, played by a thread on
// its own connection: the poller's heartbeat and a queue pass every 50 ms.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "common/clock.h"
#include "common/sqlite.h"
#include "mcp/poller.h"
#include "mcp/write_queue.h"

namespace corvane::mcp_server::testing {

class RunningApplication {
 public:
  // Returns once the first heartbeat is written.
  explicit RunningApplication(const std::string& path) : thread_([this, path] { run(path); }) {
    while (!started_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~RunningApplication() {
    stop_ = true;
    thread_.join();
  }
  static constexpr std::string_view kSession = "11111111-2222-4333-8444-555555555555";

 private:
  void run(const std::string& path) {
    auto conn = sqlite::Connection::open(path);
    EXPECT_TRUE(conn);
    while (conn && !stop_) {
      const std::int64_t now = common::now_ms();
      EXPECT_TRUE(mcp::write_mcp_heartbeat(**conn, kSession, now));
      EXPECT_TRUE(mcp::process_mcp_write_queue(**conn, now));
      started_ = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    started_ = true;
  }

  std::atomic<bool> started_ = false;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

}  // namespace corvane::mcp_server::testing
