// A temporary data home with a migrated workspace behind AppState and the
// scripted dialogs, for the media command tests. The media folder is
// <home>/com.corvane.app/media.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_harness.h"
#include "app/dialogs.h"
#include "app/state_sql.h"
#include "app/states.h"
#include "common/json.h"
#include "db/database.h"
#include "db/schema_fixture.h"

namespace corvane::files::testing {

// Eight bytes of PNG signature, then a little body.
inline const std::string kPngBytes = std::string("\x89PNG\r\n\x1a\n", 8) + "body";

class MediaWorkspace : public ::testing::Test {
 protected:
  MediaWorkspace() : handle(corvane::testing::make_handle(dir.path().string())) {
    auto conn = db::open_database(":memory:");
    EXPECT_TRUE(conn.has_value());
    state = std::make_shared<app::AppState>(std::move(*conn));
    handle->manage(state);
    handle->manage<app::Dialogs>(dialogs);
  }

  std::filesystem::path media() const { return dir.path() / "com.corvane.app" / "media"; }

  std::string call(const std::string& command, const std::string& payload) {
    return corvane::testing::call(*handle, command, payload);
  }

  // Writes `bytes` at `path` (parents created) and answers the path.
  static std::filesystem::path write(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // A sparse file of `size` bytes: its length is set, nothing is written.
  static std::filesystem::path sparse(const std::filesystem::path& path, std::uintmax_t size) {
    write(path, "");
    std::filesystem::resize_file(path, size);
    return path;
  }
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Sets the file's access and modification times `seconds` into the past.
  static void age(const std::filesystem::path& path, std::time_t seconds) {
    const timespec then{std::time(nullptr) - seconds, 0};
    const timespec times[2] = {then, then};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  }
  // The names in the media folder, sorted; empty when it does not exist.
  std::vector<std::string> media_names() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(media(), ec)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string scalar(std::string_view sql) { return corvane::testing::state_scalar(*state, sql); }
  void exec(std::string_view sql) { corvane::testing::state_exec(*state, sql); }
  // The stored ownership record of `plugin`, or "NULL".
  std::string owner_record(const std::string& plugin) {
    return scalar("SELECT coalesce((SELECT value FROM sync_state WHERE key = 'plugin_media_owner:" + plugin +
                  "'), 'NULL')");
  }
  void poison_lock() { corvane::testing::poison_state_lock(*state); }

  db::testing::TempDir dir;
  std::unique_ptr<app::AppHandle> handle;
  std::shared_ptr<app::AppState> state;
  std::shared_ptr<app::ScriptedDialogs> dialogs = std::make_shared<app::ScriptedDialogs>();
};

}  // namespace corvane::files::testing
