// One command request as the desktop shell hands it to the dispatcher, and the
// one-shot responder that carries its answer back to the page.
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/json.h"

namespace corvane::app {

// A command's answer: its JSON result, or the error text the page receives.
using Answer = std::expected<json::Value, std::string>;

// Delivers exactly one answer. Later calls are ignored, so a request can never
// be answered twice. Safe to call from any thread.
class Responder {
 public:
  using Sink = std::function<void(Answer)>;
  explicit Responder(Sink sink) : sink_(std::move(sink)) {}

  void respond(Answer answer) {
    if (!answered_.exchange(true)) {
      sink_(std::move(answer));
    }
  }
  bool answered() const { return answered_.load(); }

 private:
  Sink sink_;
  std::atomic<bool> answered_{false};
};

// The window of the web view that sent a request.
struct CallingWindow {
  std::string label;
};

// Raw bytes sent in place of a JSON payload. No command takes them.
struct BytesPayload {
  std::vector<unsigned char> bytes;
};

struct Request {
  std::string name;
  std::variant<json::Value, BytesPayload> payload;
  // None when the calling web view has no window of its own.
  std::optional<CallingWindow> window;
  std::shared_ptr<Responder> responder;
};

}  // namespace corvane::app
