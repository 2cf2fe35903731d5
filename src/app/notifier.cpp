#include "app/notifier.h"

#include "app/invoke.h"

namespace corvane::app {

void show_notification(Notifier& notifier, std::string title, std::optional<std::string> body,
                       std::function<void(std::expected<void, std::string>)> done) {
  notifier.show(Notification{std::move(title), std::move(body)},
                [done = std::move(done)](std::expected<void, NotifyError> shown) { done(as_text(std::move(shown))); });
}

void invoke_show_notification(AppHandle& app, Request& req) {
  Decoder d(app, req);
  Notifier* notifier = nullptr;
  std::string title;
  std::optional<std::string> body;
  if (!d.state("app", notifier) || !d.arg("title", title) || !d.arg("body", body)) {
    return d.reject();
  }
  // The answer waits for the notification service, but the main thread does
  // not: the responder outlives this call and is answered from the callback.
  show_notification(*notifier, std::move(title), std::move(body),
                    [responder = req.responder](std::expected<void, std::string> shown) {
                      if (shown) {
                        responder->respond(json::Value(nullptr));
                      } else {
                        responder->respond(std::unexpected(std::move(shown.error())));
                      }
                    });
}

}  // namespace corvane::app
