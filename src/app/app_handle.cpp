#include "app/app_handle.h"

#include <boost/asio/thread_pool.hpp>
#include <cstdlib>

namespace corvane::app {

XdgPathService::XdgPathService(Getenv getenv)
    : getenv_(getenv ? std::move(getenv) : Getenv([](const char* name) { return std::getenv(name); })) {}

std::optional<std::filesystem::path> XdgPathService::data_home() const {
  // A relative XDG_DATA_HOME is invalid by the base-directory rules and ignored.
  if (const char* xdg = getenv_("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg);
  }
  if (const char* home = getenv_("HOME"); home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / ".local" / "share";
  }
  return std::nullopt;
}

AppHandle::AppHandle(std::unique_ptr<PathService> paths, unsigned async_threads)
    : paths_(std::move(paths)),
      pool_(std::make_unique<boost::asio::thread_pool>(async_threads)),
      async_threads_(async_threads) {}

AppHandle::~AppHandle() {
  pool_->join();
  // Latest first, each outside the lock: a state's destructor may wait for a
  // thread that still looks the earlier states up.
  for (auto it = registration_order_.rbegin(); it != registration_order_.rend(); ++it) {
    std::shared_ptr<void> state;
    {
      std::lock_guard lock(states_mutex_);
      auto found = states_.find(*it);
      state = std::move(found->second);
      states_.erase(found);
    }
    state.reset();
  }
}

void AppHandle::drain_async() {
  // A thread pool cannot be waited on without stopping it, so the drained pool
  // is replaced by a fresh one.
  pool_->join();
  pool_ = std::make_unique<boost::asio::thread_pool>(async_threads_);
}

std::expected<std::filesystem::path, std::string> resolve_app_data_dir(const AppHandle& app) {
  auto home = app.paths().data_home();
  if (!home) {
    return std::unexpected(std::string("unknown path"));
  }
  return *home / kAppIdentifier;
}

}  // namespace corvane::app
