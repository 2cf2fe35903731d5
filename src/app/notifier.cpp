#include "app/notifier.h"

#include "app/invoke.h"

namespace corvane::app {

std::expected<void, std::string> show_notification(Notifier& notifier, std::string title,
                                                   std::optional<std::string> body) {
  return as_text(notifier.show(Notification{std::move(title), std::move(body)}));
}

void invoke_show_notification(AppHandle& app, Request& req) {
  Decoder d(app, req);
  Notifier* notifier = nullptr;
  std::string title;
  std::optional<std::string> body;
  if (!d.state("app", notifier) || !d.arg("title", title) || !d.arg("body", body)) {
    return d.reject();
  }
  answer(req, show_notification(*notifier, std::move(title), std::move(body)));
}

}  // namespace corvane::app
