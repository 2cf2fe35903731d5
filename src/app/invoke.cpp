/*
 * Finds a parameter's JSON value in the request payload and words the failures that fail() records
 * for reject() to answer.
 */
#include "app/invoke.h"

#include <fmt/format.h>

namespace corvane::app {

bool Decoder::lookup(std::string_view key, const json::Value*& found) {
  found = nullptr;
  if (std::holds_alternative<BytesPayload>(req_.payload)) {
    return fail_arg(key, fmt::format("command {} expected a value for key {} but the IPC call used "
                                     "a bytes payload",
                                     req_.name, key));
  }
  const auto& value = std::get<json::Value>(req_.payload);
  // Any other JSON kind leaves `found` null yet returns true, so arg() treats the key as absent:
  // none for optional kinds, a missing-key failure otherwise.
  if (value.is_object()) {
    found = value.as_object().find(key);
  }
  return true;
}

bool Decoder::fail_arg(std::string_view key, std::string_view detail) {
  return fail(fmt::format("invalid args `{}` for command `{}`: {}", key, req_.name, detail));
}

std::string Decoder::state_not_registered(std::string_view key) const {
  return fmt::format("state for `{}` of command `{}` is not registered", key, req_.name);
}

bool Decoder::window(std::string_view key, const CallingWindow*& out) {
  if (failed_) return false;
  if (!req_.window) {
    (void)key;
    return fail("current webview is not a window");
  }
  // Points into the request, so it must not be used after the request is gone.
  out = &*req_.window;
  return true;
}

}  // namespace corvane::app
