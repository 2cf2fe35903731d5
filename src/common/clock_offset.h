// Moving the clock of now_ms (common/clock.h) for a whole process: tests play
// several devices whose clocks disagree.
#pragma once

#include <cstdint>

namespace corvane::common {

// Every later now_ms answer of this process is moved by `offset_ms` (0 until
// set). Any thread.
void set_clock_offset_ms(std::int64_t offset_ms);

}  // namespace corvane::common
