// Desktop notifications: the service the shell registers as a managed state,
// and the command that shows one.
//
// A notification carries a title and an optional body and nothing else (no
// icon, sound, actions or timeout of the program's own). Notifications are
// fire-and-forget: nothing records them and clicks on them do nothing.
#pragma once

#include <expected>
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

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows one notification. Fails with the service's own error text when no
  // notification service answers. Called on the main thread.
  virtual std::expected<void, NotifyError> show(const Notification& notification) = 0;
};

// The command: an empty title is shown as it is, not refused.
std::expected<void, std::string> show_notification(Notifier& notifier, std::string title,
                                                   std::optional<std::string> body);

// Adapter for the command table; the notifier is the registered `Notifier`.
void invoke_show_notification(AppHandle& app, Request& req);

}  // namespace corvane::app
