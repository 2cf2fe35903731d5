// The operating system's error text, as commands show a failed file or process
// operation: "{message} (os error {code})".
#pragma once

#include <string>
#include <system_error>

namespace corvane::common {

// "{strerror message} (os error {errno_value})", e.g. for ENOENT
// "No such file or directory (os error 2)". Any thread.
std::string os_error_text(int errno_value);

// The same text for an error code of the system or generic category (whose
// values are errno values on this platform); any other category gives its own
// message unchanged.
std::string os_error_text(const std::error_code& ec);

}  // namespace corvane::common
