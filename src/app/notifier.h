// Desktop notifications: the service the shell registers as a managed state,
// and the command that shows one.
//
// A notification carries a title and an optional body and nothing else (no
// icon, sound, actions or timeout of the program's own). Notifications are
// fire-and-forget: nothing records them and clicks on them do nothing.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "app/app_handle.h"
#include "app/request.h"

namespace corvane::app {

struct Notification {
  std::string title;
  std::optional<std::string> body;
};

// The notification service's failure; its text is what the command answers.
struct NotifyError {
  std::string message;
  std::string to_string() const { return message; }
};

// Receives the outcome of one notification: success, or the service's error.
using NotifyDone = std::function<void(std::expected<void, NotifyError>)>;

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Sends one notification and returns without waiting for the service: `done`
  // runs exactly once, when the service has answered or failed (with its own
  // error text, e.g. when no notification service runs). A service that never
  // answers must not hold up the caller. Called on the main thread; `done`
  // runs on the main thread too, possibly before `show` returns.
  virtual void show(const Notification& notification, NotifyDone done) = 0;
};

// The command: an empty title is shown as it is, not refused. `done` receives
// null-or-error text once the service has answered.
void show_notification(Notifier& notifier, std::string title, std::optional<std::string> body,
                       std::function<void(std::expected<void, std::string>)> done);

// Adapter for the command table; the notifier is the registered `Notifier`.
void invoke_show_notification(AppHandle& app, Request& req);

}  // namespace corvane::app
