#include "platform/restart.h"
#include "platform/run.h"

#if defined(__SANITIZE_ADDRESS__)
// GTK, GLib and WebKit keep one-time allocations until the process ends; the
// leak report at exit would only list theirs and turn every exit into a
// failure of sanitizer builds.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

int main(int argc, char** argv) {
  const int status = corvane::platform::run(argc, argv);
  // After an installed update: everything is closed, the new program takes
  // over this process. A failed start leaves the old one's quit status.
  if (corvane::platform::restart_requested()) {
    if (auto program = corvane::platform::program_file_at_start()) {
      corvane::platform::exec_program(*program);
    }
  }
  return status;
}
