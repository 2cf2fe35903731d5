/*
 * Records URLs under a mutex and, unless a failure is set, runs a copy of the follower on a new
 * thread for each.
 */
#include "app/opener.h"

namespace corvane::app {

RecordingOpener::~RecordingOpener() {
  // Joining happens after the lock is released: a follower calling opened() needs the mutex to
  // finish, and join() would wait for it forever.
  std::vector<std::thread> browsers;
  {
    std::lock_guard lock(mutex_);
    browsers.swap(browsers_);
  }
  for (auto& browser : browsers) {
    browser.join();
  }
}

std::expected<void, std::string> RecordingOpener::open_url(const std::string& url) {
  std::lock_guard lock(mutex_);
  opened_.push_back(url);
  if (failure_) {
    return std::unexpected(*failure_);
  }
  if (follow_) {
    browsers_.emplace_back([follow = follow_, url] { follow(url); });
  }
  return {};
}

void RecordingOpener::follow(Follow follow) {
  std::lock_guard lock(mutex_);
  follow_ = std::move(follow);
}

void RecordingOpener::fail_with(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

std::vector<std::string> RecordingOpener::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace corvane::app
