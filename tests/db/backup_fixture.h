// A data home for the backup and restore commands: the application-data folder
// with a migrated corvane.db in AppState, plugin-store.db in PluginStore and an
// McpCleanupState, all registered on a handle that dispatches commands.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ctime>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_harness.h"
#include "app/states.h"
#include "db/database.h"
#include "db/schema_fixture.h"
#include "extensions/plugin_store.h"

namespace corvane::db::testing {

class BackupHome {
 public:
  BackupHome()
      : handle_(corvane::testing::make_handle(tmp_.path().string())),
        app_dir_(tmp_.path() / "com.corvane.app") {
    std::filesystem::create_directories(app_dir_);
    auto live = open_database(live_path().string());
    EXPECT_TRUE(live) << live.error().to_string();
    auto store = extensions::open_plugin_store(app_dir_ / "plugin-store.db");
    EXPECT_TRUE(store) << store.error().to_string();
    state_ = std::make_shared<app::AppState>(std::move(*live));
    store_ = std::make_shared<app::PluginStore>(std::move(*store));
    cleanup_ = std::make_shared<app::McpCleanupState>("session-at-start");
    handle_->manage(state_);
    handle_->manage(store_);
    handle_->manage(cleanup_);
  }

  // The answer of a command as the harness prints it.
  std::string call(const std::string& name, const std::string& payload = "{}") {
    return corvane::testing::call(*handle_, name, payload);
  }

  std::filesystem::path root() const { return tmp_.path(); }
  std::filesystem::path app_dir() const { return app_dir_; }
  std::filesystem::path live_path() const { return app_dir_ / "corvane.db"; }
  std::filesystem::path backups() const { return app_dir_ / "backups"; }

  // The live connection; tests run on one thread, so the lock is not kept.
  sqlite::Connection& live() { return **state_->db.lock(); }
  sqlite::Connection& store() { return **store_->db.lock(); }
  std::string session() { return *cleanup_->session.lock(); }

  app::AppHandle& handle() { return *handle_; }

 private:
  TempDir tmp_;
  std::unique_ptr<app::AppHandle> handle_;
  std::filesystem::path app_dir_;
  std::shared_ptr<app::AppState> state_;
  std::shared_ptr<app::PluginStore> store_;
  std::shared_ptr<app::McpCleanupState> cleanup_;
};

// A JSON string literal of `text` (which holds no quote or backslash).
inline std::string quoted(const std::filesystem::path& text) { return "\"" + text.string() + "\""; }

// Sets the modification time of `path` (not following links).
inline void set_mtime(const std::filesystem::path& path, std::int64_t sec, long nsec = 0) {
  struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The names in `dir`, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace corvane::db::testing
