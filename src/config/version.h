// The running version of the program, "MAJOR.MINOR.PATCH".
#pragma once

#include <string_view>

namespace corvane::config {

inline constexpr std::string_view kAppVersion = "0.99.0";

}  // namespace corvane::config
