// A time limit as the sentences of error texts name it.
#pragma once

#include <chrono>
#include <string>

namespace corvane::common {

// "{n} minutes" / "{n} seconds" (singular for 1); whole minutes when the
// duration is a multiple of one, else seconds rounded up.
std::string duration_text(std::chrono::milliseconds duration);

}  // namespace corvane::common
