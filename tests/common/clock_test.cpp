/*
 * Checks that now_ms_at turns a time point into whole milliseconds since the epoch, with 0 and a
 * warning on stderr for earlier times, and that now_ms agrees with it.
 */
#include "common/clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace corvane::common {
namespace {

using std::chrono::system_clock;

constexpr char kWarning[] = "system clock is before UNIX epoch; timestamps will be unreliable\n";

system_clock::time_point at_ns(std::int64_t ns) {
  return system_clock::time_point(
      std::chrono::duration_cast<system_clock::duration>(std::chrono::nanoseconds(ns)));
}

TEST(CommonClock, MillisecondsAreTruncated) {
  EXPECT_EQ(now_ms_at(at_ns(0)), 0);
  // This is 1999.6 ms, so rounding to nearest would give 2000.
  EXPECT_EQ(now_ms_at(at_ns(1'999'600'000)), 1999);
  EXPECT_EQ(now_ms_at(at_ns(999'999)), 0);
  // 2026-03-09 07:05:03.250 UTC
  EXPECT_EQ(now_ms_at(at_ns(1'773'039'903'250'999'999)), 1'773'039'903'250);
}

TEST(CommonClock, BeforeEpochWarnsOnEveryCallAndGivesZero) {
  ::testing::internal::CaptureStderr();
  const auto first = now_ms_at(at_ns(-1'000'000));
  const auto second = now_ms_at(at_ns(-86'400'000'000'000));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0);
  // Two calls, two warnings: a warning printed once per process would fail here.
  EXPECT_EQ(err, std::string(kWarning) + kWarning);

  ::testing::internal::CaptureStderr();
  now_ms_at(at_ns(0));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Two readings bracket now_ms, which holds as long as the clock is not set back in between.
TEST(CommonClock, NowReadsTheSystemClock) {
  const auto before = now_ms_at(system_clock::now());
  const auto now = now_ms();
  const auto after = now_ms_at(system_clock::now());
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

}  // namespace
}  // namespace corvane::common
