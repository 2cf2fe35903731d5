/*
 * Resolves a command name to its table entry and runs that entry's adapter, on the calling thread
 * or as a pool task. The constructor sorts entries by name length and indexes where each length
 * starts; lookups only read that. Both routes share one wrapper that turns exceptions into error
 * answers.
 */
#include "app/dispatcher.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cassert>
#include <exception>
#include <fmt/format.h>
#include <memory>

namespace corvane::app {

CommandTable::CommandTable(std::span<const CommandEntry> entries)
    : entries_(entries.begin(), entries.end()) {
  std::stable_sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
    return a.name.size() < b.name.size();
  });
  std::size_t i = 0;
  // Each slot gets the index of the first entry at least that long. For names of 8, 8 and 11
  // bytes, slot 8 holds 0, slots 9 to 11 hold 2 and later slots 3, so an unused length gives an
  // empty range.
  for (std::size_t len = 0; len < first_of_length_.size(); ++len) {
    while (i < entries_.size() && entries_[i].name.size() < len) ++i;
    first_of_length_[len] = i;
  }
  for (const auto& e : entries_) {
    assert(e.name.size() >= kMinCommandName && e.name.size() <= kMaxCommandName);
    assert(std::count_if(entries_.begin(), entries_.end(),
                         [&](const auto& o) { return o.name == e.name; }) == 1);
    (void)e;
  }
}

const CommandEntry* CommandTable::find(std::string_view name) const {
  // Keeps both subscripts below in bounds: a 26-byte name reads slot 27, the last.
  if (name.size() < kMinCommandName || name.size() > kMaxCommandName) {
    return nullptr;
  }
  for (std::size_t i = first_of_length_[name.size()]; i < first_of_length_[name.size() + 1]; ++i) {
    if (entries_[i].name == name) return &entries_[i];
  }
  return nullptr;
}

std::string not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

namespace {

// Runs an adapter so that the request is answered exactly once even when the
// command throws: the exception's text becomes the error answer.
void run_adapter(Adapter adapter, AppHandle& app, Request& req) {
  try {
    adapter(app, req);
  } catch (const std::exception& e) {
    req.responder->respond(std::unexpected(std::string(e.what())));
  } catch (...) {
    req.responder->respond(std::unexpected(std::string("command failed")));
  }
}

}  // namespace

bool dispatch_command(AppHandle& app, Request req, const CommandTable& table) {
  const CommandEntry* entry = table.find(req.name);
  if (entry == nullptr) {
    return false;
  }
  if (entry->kind == CommandKind::Sync) {
    run_adapter(entry->adapter, app, req);
    return true;
  }
  // The task can outlive this call, so it shares ownership of the request.
  auto shared = std::make_shared<Request>(std::move(req));
  boost::asio::post(app.async_pool(), [adapter = entry->adapter, &app, shared] {
    run_adapter(adapter, app, *shared);
  });
  return true;
}

}  // namespace corvane::app
