// The application handle: what commands, callbacks and threads use to reach the
// managed states and the platform services.
//
// States are registered once, looked up by type, and live until the handle is
// destroyed, which destroys them in the reverse order of their registration
// (so a state may use the states registered before it until it is gone). Registration happens on the main thread during start-up, before
// any handle that could look a state up is used; lookups may come from any
// thread afterwards.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace boost::asio {
class thread_pool;
}

namespace corvane::app {

// Where the per-user folders and the program's resource files are. The Linux
// implementation follows the XDG base-directory rules; tests substitute their
// own.
class PathService {
 public:
  virtual ~PathService() = default;
  // The folder that holds per-user application data (the data home), or none
  // when the system cannot name it.
  virtual std::optional<std::filesystem::path> data_home() const = 0;
  // The folder that holds the program's resource files, among them the
  // executables shipped beside `corvane` (the MCP server `corvane-mcp`), or
  // none when it cannot be named. Whether anything is in it is not checked.
  virtual std::optional<std::filesystem::path> resource_dir() const = 0;
};

// Data home: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share, else none. Resource folder: the folder of the running
// executable (the target of /proc/self/exe). `getenv` is the environment
// lookup (std::getenv by default).
class XdgPathService : public PathService {
 public:
  using Getenv = std::function<const char*(const char*)>;
  explicit XdgPathService(Getenv getenv = nullptr);
  std::optional<std::filesystem::path> data_home() const override;
  std::optional<std::filesystem::path> resource_dir() const override;

 private:
  Getenv getenv_;
};

inline constexpr const char* kAppIdentifier = "com.corvane.app";

class AppHandle {
 public:
  // `async_threads` sizes the pool that runs asynchronous commands.
  explicit AppHandle(std::unique_ptr<PathService> paths, unsigned async_threads = 4);
  AppHandle(const AppHandle&) = delete;
  AppHandle& operator=(const AppHandle&) = delete;
  ~AppHandle();

  const PathService& paths() const { return *paths_; }

  // Registers a state; a second registration of the same type is ignored.
  template <class S>
  void manage(std::shared_ptr<S> state) {
    std::lock_guard lock(states_mutex_);
    if (states_.try_emplace(std::type_index(typeid(S)), std::move(state)).second) {
      registration_order_.emplace_back(typeid(S));
    }
  }

  // The registered state of type S, or nullptr when none was registered.
  template <class S>
  S* try_state() const {
    std::lock_guard lock(states_mutex_);
    auto it = states_.find(std::type_index(typeid(S)));
    return it == states_.end() ? nullptr : static_cast<S*>(it->second.get());
  }

  // The pool on which asynchronous commands run.
  boost::asio::thread_pool& async_pool() { return *pool_; }
  // The pool for short blocking work (files, outside programs with short time
  // limits), beside the command pool so that commands keep being answered.
  // Waits that may last minutes go to run_long_wait (long_wait.h) instead.
  boost::asio::thread_pool& blocking_pool() { return *blocking_pool_; }
  // Waits for every asynchronous task posted so far to finish, and then for
  // the long waits and the blocking work they handed on.
  void drain_async();

 private:
  std::unique_ptr<PathService> paths_;
  mutable std::mutex states_mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
  std::vector<std::type_index> registration_order_;
  std::unique_ptr<boost::asio::thread_pool> pool_;
  std::unique_ptr<boost::asio::thread_pool> blocking_pool_;
  unsigned async_threads_;
};

// The application-data folder: the data home joined with "com.corvane.app".
// Creates nothing. Error: "unknown path" when the data home cannot be named.
std::expected<std::filesystem::path, std::string> resolve_app_data_dir(const AppHandle& app);

// The resource folder of the path service. Creates and checks nothing. Error:
// "unknown path" when it cannot be named.
std::expected<std::filesystem::path, std::string> resolve_resource_dir(const AppHandle& app);

}  // namespace corvane::app
