// The desktop notification service: the freedesktop notification service on
// the session bus (org.freedesktop.Notifications), which is what libnotify
// talks to.
#pragma once

#include <memory>
#include <string>

#include "app/notifier.h"

namespace corvane::platform::gtk {

// A notifier attributed to `app_name` and the desktop entry `desktop_entry`.
// It connects to the session bus at the first notification; showing one
// returns at once and reports the service's answer from the main loop. Failures carry GLib's error message, e.g.
// ServiceUnknown when no notification service runs.
std::shared_ptr<app::Notifier> make_desktop_notifier(std::string app_name, std::string desktop_entry);

}  // namespace corvane::platform::gtk
