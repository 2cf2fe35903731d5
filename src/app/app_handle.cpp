#include "app/app_handle.h"

#include <boost/asio/thread_pool.hpp>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/long_wait.h"

namespace corvane::app {

namespace {

constexpr std::string_view kUnknownPathText = "unknown path";
// Threads for short blocking work (files, probes with time-outs); waits that may
// last minutes get threads of their own (run_long_wait).
constexpr unsigned kBlockingThreads = 4;

// The threads of the long waits of each handle. A thread is joined when a
// later wait starts after it ended, or when its handle drains or goes.
struct LongWait {
  std::thread thread;
  std::atomic<bool> finished{false};
};

std::mutex long_waits_mutex;
std::unordered_map<const AppHandle*, std::vector<std::shared_ptr<LongWait>>> long_waits;

void join_long_waits(const AppHandle* app) {
  // Taken until none is left: work joined here may have started another wait.
  for (;;) {
    std::vector<std::shared_ptr<LongWait>> waits;
    {
      std::lock_guard lock(long_waits_mutex);
      auto found = long_waits.find(app);
      if (found == long_waits.end()) {
        return;
      }
      waits = std::move(found->second);
      long_waits.erase(found);
    }
    for (auto& wait : waits) {
      wait->thread.join();
    }
  }
}

}  // namespace

void run_long_wait(AppHandle& app, std::function<void()> work) {
  auto wait = std::make_shared<LongWait>();
  std::vector<std::shared_ptr<LongWait>> ended;
  {
    std::lock_guard lock(long_waits_mutex);
    auto& waits = long_waits[&app];
    std::erase_if(waits, [&ended](const std::shared_ptr<LongWait>& w) {
      if (!w->finished.load()) {
        return false;
      }
      ended.push_back(w);
      return true;
    });
    wait->thread = std::thread([raw = wait.get(), work = std::move(work)] {
      work();
      raw->finished.store(true);
    });
    waits.push_back(wait);
  }
  for (auto& w : ended) {
    w->thread.join();
  }
}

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

std::optional<std::filesystem::path> XdgPathService::resource_dir() const {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.is_absolute()) {
    return std::nullopt;
  }
  return exe.parent_path();
}

AppHandle::AppHandle(std::unique_ptr<PathService> paths, unsigned async_threads)
    : paths_(std::move(paths)),
      pool_(std::make_unique<boost::asio::thread_pool>(async_threads)),
      blocking_pool_(std::make_unique<boost::asio::thread_pool>(kBlockingThreads)),
      async_threads_(async_threads) {}

AppHandle::~AppHandle() {
  pool_->join();
  join_long_waits(this);
  blocking_pool_->join();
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
  join_long_waits(this);
  blocking_pool_->join();
  pool_ = std::make_unique<boost::asio::thread_pool>(async_threads_);
  blocking_pool_ = std::make_unique<boost::asio::thread_pool>(kBlockingThreads);
}

std::expected<std::filesystem::path, std::string> resolve_app_data_dir(const AppHandle& app) {
  auto home = app.paths().data_home();
  if (!home) {
    return std::unexpected(std::string(kUnknownPathText));
  }
  return *home / kAppIdentifier;
}

std::expected<std::filesystem::path, std::string> resolve_resource_dir(const AppHandle& app) {
  auto dir = app.paths().resource_dir();
  if (!dir) {
    return std::unexpected(std::string(kUnknownPathText));
  }
  return *dir;
}

}  // namespace corvane::app
