/*
 * Keeps subscriptions in one vector, appended by listen and matched by exact event name.
 */
#include "platform/event_hub.h"

#include <algorithm>

namespace corvane::platform {

std::uint64_t EventHub::listen(std::string event, json::Value handler) {
  const std::uint64_t id = next_id_++;
  listeners_.push_back(Listener{id, std::move(event), std::move(handler)});
  return id;
}

void EventHub::unlisten(std::string_view event, std::uint64_t id) {
  // Erasing keeps the remaining listeners in subscription order.
  std::erase_if(listeners_, [&](const Listener& l) { return l.id == id && l.event == event; });
}

std::vector<EventHub::Listener> EventHub::listeners_of(std::string_view event) const {
  // Copies, so a listen or unlisten while the result is walked cannot invalidate it.
  std::vector<Listener> out;
  for (const auto& l : listeners_) {
    if (l.event == event) {
      out.push_back(l);
    }
  }
  return out;
}

}  // namespace corvane::platform
