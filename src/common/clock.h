// The millisecond clock from which every stored timestamp is taken.
#pragma once

#include <chrono>
#include <cstdint>

namespace corvane::common {

// Milliseconds since 1970-01-01 00:00:00 UTC by the system clock; see now_ms_at.
// Any thread.
std::int64_t now_ms();

// Milliseconds between the Unix epoch and `t`, truncated (1.9996 s gives 1999).
// A time before the epoch gives 0 and writes the line
// "system clock is before UNIX epoch; timestamps will be unreliable" to stderr,
// on every such call. Any thread.
std::int64_t now_ms_at(std::chrono::system_clock::time_point t);

}  // namespace corvane::common
