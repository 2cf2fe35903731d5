// The page's subscriptions to back-end events ("plugin:event|listen") and the
// fan-out of an emitted event to them.
//
// Not thread-safe: the shell uses it on the GTK main thread only (events
// emitted from other threads are first handed to the main loop).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace corvane::platform {

class EventHub {
 public:
  struct Listener {
    std::uint64_t id;
    std::string event;
    json::Value handler;  // the number under which the page registered its callback
  };

  // Subscribes the page to `event`; returns the listener number (from 1,
  // never reused while the hub lives).
  std::uint64_t listen(std::string event, json::Value handler);

  // Ends the subscription `id` of `event`; unknown pairs are ignored.
  void unlisten(std::string_view event, std::uint64_t id);

  // The listeners of `event`, in the order they subscribed.
  std::vector<Listener> listeners_of(std::string_view event) const;

  // Drops every subscription (a new page was loaded).
  void clear() { listeners_.clear(); }

 private:
  std::uint64_t next_id_ = 1;
  std::vector<Listener> listeners_;
};

}  // namespace corvane::platform
