#include "common/clock.h"
#include "common/clock_offset.h"

#include <atomic>
#include <cstdio>

namespace corvane::common {

namespace {

constexpr char kBeforeEpochWarning[] =
    "system clock is before UNIX epoch; timestamps will be unreliable\n";

std::atomic<std::int64_t> clock_offset_ms{0};

}  // namespace

std::int64_t now_ms() {
  return now_ms_at(std::chrono::system_clock::now() +
                   std::chrono::milliseconds(clock_offset_ms.load(std::memory_order_relaxed)));
}

void set_clock_offset_ms(std::int64_t offset_ms) {
  clock_offset_ms.store(offset_ms, std::memory_order_relaxed);
}

std::int64_t now_ms_at(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto since_epoch = t.time_since_epoch();
  if (since_epoch < since_epoch.zero()) {
    // One write keeps the line whole when several threads warn at once.
    std::fwrite(kBeforeEpochWarning, 1, sizeof kBeforeEpochWarning - 1, stderr);
    return 0;
  }
  // Whole seconds and the sub-second rest separately, each truncated, so the
  // result never rounds up (the duration is non-negative here, so casting
  // truncates towards zero as intended).
  const auto secs = duration_cast<seconds>(since_epoch);
  const auto nanos = duration_cast<nanoseconds>(since_epoch - secs);
  return static_cast<std::int64_t>(secs.count()) * 1000 +
         static_cast<std::int64_t>(nanos.count() / 1'000'000);
}

}  // namespace corvane::common
