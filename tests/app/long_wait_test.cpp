// Long waits run on threads of their own: however many hold on, the blocking
// pool keeps serving short work, and draining the handle waits for them.
#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "app/command_harness.h"
#include "app/long_wait.h"

namespace corvane::app {
namespace {

TEST(LongWaits, ShortBlockingWorkIsServedWhileManyWaitAndDrainingJoinsThem) {
  auto handle = corvane::testing::make_handle();
  // More waits than the blocking pool has threads, each held until released.
  constexpr int kWaits = 8;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started = 0;
  std::atomic<int> finished = 0;
  for (int i = 0; i < kWaits; ++i) {
    run_long_wait(*handle, [&, released] {
      ++started;
      released.wait();
      ++finished;
    });
  }
  std::promise<void> served;
  boost::asio::post(handle->blocking_pool(), [&served] { served.set_value(); });
  EXPECT_EQ(served.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  while (started.load() < kWaits) std::this_thread::yield();
  EXPECT_EQ(finished.load(), 0);

  release.set_value();
  handle->drain_async();
  EXPECT_EQ(finished.load(), kWaits);
  // The handle takes new waits after a drain, and ended threads are joined.
  std::atomic<bool> again = false;
  run_long_wait(*handle, [&again] { again = true; });
  handle->drain_async();
  EXPECT_TRUE(again.load());
}

}  // namespace
}  // namespace corvane::app
