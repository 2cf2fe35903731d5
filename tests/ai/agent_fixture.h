// Fake agents for the tests of the agent commands: shell scripts named like
// the real executables in a temporary HOME, a PATH of the test's own, and
// checks that a process is gone.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ai/agent_lookup.h"
#include "app/command_harness.h"
#include "app/dialogs.h"
#include "app/secret_store.h"
#include "config/outside_addresses.h"
#include "db/schema_fixture.h"

namespace corvane::ai::testing {

namespace fs = std::filesystem;

inline void write_file(const fs::path& path, const std::string& text, fs::perms perms = fs::perms::owner_all) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, perms);
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A /bin/sh script that logs its arguments as one line "[a][b]…" into `log`
// and then runs `body`.
inline void write_agent(const fs::path& path, const fs::path& log, const std::string& body = "exit 0") {
  write_file(path, "#!/bin/sh\nprintf '[%s]' \"$@\" >> '" + log.string() + "'\necho >> '" + log.string() + "'\n" +
                       body + "\n");
}

// Whether `pid` is still a live process (a zombie counts as gone).
inline bool process_alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) {
    return false;
  }
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Waits up to `limit` for `pid` to be gone.
inline bool gone_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (process_alive(pid)) {
    if (std::chrono::steady_clock::now() >= end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Children of this process that were never reaped.
inline int zombie_children() {
  int count = 0;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) {
      continue;
    }
    const auto close = line.rfind(')');
    if (close == std::string::npos) {
      continue;
    }
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    std::string ppid;
    rest >> state >> ppid;
    count += state == "Z" && ppid == self ? 1 : 0;
  }
  return count;
}

// Waits up to five seconds for `path` to hold a full line.
inline std::string wait_for_line(const fs::path& path) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    const std::string text = read_file(path);
    if (text.ends_with('\n')) {
      return text;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return read_file(path);
}

// An application handle whose agents are looked up in <tmp>/home/bin (PATH)
// with HOME <tmp>/home; resource folder <tmp>/<res>, data home <tmp>/<data>.
class AgentWorkspace {
 public:
  explicit AgentWorkspace(const std::string& data = "data", const std::string& res = "res")
      : data_home_(tmp_.path() / data),
        resources_(tmp_.path() / res),
        handle_(corvane::testing::make_handle(data_home_.string(), resources_.string())),
        dialogs_(std::make_shared<app::ScriptedDialogs>()),
        secrets_(std::make_shared<app::MemorySecretStore>()) {
    env_["HOME"] = home().string();
    env_["PATH"] = bin().string();
    handle_->manage<app::Dialogs>(dialogs_);
    handle_->manage<app::SecretStore>(secrets_);
    auto addresses = std::make_shared<config::OutsideAddresses>();
    handle_->manage(addresses);
    handle_->manage(std::make_shared<AgentEnvironment>(AgentEnvironment{[this](const char* name) -> const char* {
      auto it = env_.find(name);
      return it == env_.end() ? nullptr : it->second.c_str();
    }}));
  }

  fs::path tmp() const { return tmp_.path(); }
  fs::path data_home() const { return data_home_; }
  fs::path app_dir() const { return data_home_ / "com.corvane.app"; }
  fs::path resources() const { return resources_; }
  fs::path home() const { return tmp_.path() / "home"; }
  fs::path bin() const { return home() / "bin"; }
  fs::path log() const { return tmp_.path() / "argv.log"; }
  app::AppHandle& app() { return *handle_; }
  app::ScriptedDialogs& dialogs() { return *dialogs_; }
  app::MemorySecretStore& secrets() { return *secrets_; }
  // Set before the first command; the lookups read it from other threads.
  std::map<std::string, std::string>& env() { return env_; }

  void agent(const std::string& name, const std::string& body = "exit 0") { write_agent(bin() / name, log(), body); }
  void answer(const char* button) { ASSERT_TRUE(dialogs_->queue({json::Value(button)}).has_value()); }
  std::string call(const std::string& name, const std::string& payload) {
    return corvane::testing::call(*handle_, name, payload);
  }

 private:
  db::testing::TempDir tmp_;
  fs::path data_home_;
  fs::path resources_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<app::AppHandle> handle_;
  std::shared_ptr<app::ScriptedDialogs> dialogs_;
  std::shared_ptr<app::MemorySecretStore> secrets_;
};

}  // namespace corvane::ai::testing
