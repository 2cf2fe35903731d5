#include "common/os_error.h"

#include <string.h>

#include <fmt/format.h>

namespace corvane::common {

std::string os_error_text(int errno_value) {
  // The GNU strerror_r is thread-safe and returns either `buf` or a static
  // string; it never fails (unknown values give "Unknown error N").
  char buf[256];
  const char* message = strerror_r(errno_value, buf, sizeof buf);
  return fmt::format("{} (os error {})", message, errno_value);
}

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return os_error_text(ec.value());
  }
  return ec.message();
}

}  // namespace corvane::common
