/*
 * Turns a millisecond count into a number and a pluralised unit.
 */
#include "common/duration_text.h"

#include <cstdint>

#include <fmt/format.h>

namespace corvane::common {

namespace {

constexpr std::int64_t kMillisPerSecond = 1000;
constexpr std::int64_t kMillisPerMinute = 60 * kMillisPerSecond;

}  // namespace

std::string duration_text(std::chrono::milliseconds duration) {
  const std::int64_t ms = duration.count();
  // Zero also divides evenly by a minute, so the sign test sends it to "0 seconds"; 90000 gives
  // "90 seconds" and 1500 gives "2 seconds".
  const bool minutes = ms > 0 && ms % kMillisPerMinute == 0;
  const std::int64_t n = minutes ? ms / kMillisPerMinute : (ms + kMillisPerSecond - 1) / kMillisPerSecond;
  return fmt::format("{} {}{}", n, minutes ? "minute" : "second", n == 1 ? "" : "s");
}

}  // namespace corvane::common
