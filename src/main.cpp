#include "platform/run.h"

#if defined(__SANITIZE_ADDRESS__)
// GTK, GLib and WebKit keep one-time allocations until the process ends; the
// leak report at exit would only list theirs and turn every exit into a
// failure of sanitizer builds.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

int main(int argc, char** argv) { return corvane::platform::run(argc, argv); }
