/*
 * Checks how the app-data and resource folders are found. Environment lookups go through a
 * function passed in by the test, or a test handle is given a fixed data home, and the outcome is
 * compared as a path or an error text.
 */
#include <gtest/gtest.h>

#include <errno.h>

#include <filesystem>
#include <map>

#include "app/app_handle.h"
#include "app/command_harness.h"

namespace corvane {
namespace {

struct EnvCase {
  std::map<std::string, std::string> env;
  std::string expected;  // the app-data folder, or the error text
};

TEST(AppDataDir, FollowsTheDataHomeRules) {
  const EnvCase cases[] = {
      {{{"XDG_DATA_HOME", "/data/x"}, {"HOME", "/home/u"}}, "/data/x/com.corvane.app"},
      {{{"HOME", "/home/u"}}, "/home/u/.local/share/com.corvane.app"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share/com.corvane.app"},
      {{{"XDG_DATA_HOME", "relative/dir"}, {"HOME", "/home/u"}},
       "/home/u/.local/share/com.corvane.app"},
      {{}, "unknown path"},
  };
  for (const auto& c : cases) {
    auto env = c.env;
    // A missing name gives a null pointer, so unset and empty stay distinct cases. The lambda
    // holds its own copy of the map, which keeps the returned pointer valid while the lambda
    // lives.
    auto getenv = [env](const char* name) -> const char* {
      auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.c_str();
    };
    app::AppHandle handle(std::make_unique<app::XdgPathService>(getenv));
    auto dir = app::resolve_app_data_dir(handle);
    EXPECT_EQ(dir ? dir->string() : dir.error(), c.expected);
  }
}

TEST(AppDataDir, CreatesNothing) {
  auto root = std::filesystem::temp_directory_path() / "corvane-appdata-test";
  // A folder left over from an earlier run would make the last check fail.
  std::filesystem::remove_all(root);
  auto handle = testing::make_handle(root.string());
  auto dir = app::resolve_app_data_dir(*handle);
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, root / "com.corvane.app");
  EXPECT_FALSE(std::filesystem::exists(root));
}

TEST(ResourceDir, IsTheFolderOfTheRunningProgram) {
  app::AppHandle handle(std::make_unique<app::XdgPathService>([](const char*) -> const char* { return nullptr; }));
  auto dir = app::resolve_resource_dir(handle);
  ASSERT_TRUE(dir) << dir.error();
  // Comparing the files rather than the path texts lets symbolic links and other spellings of the
  // folder pass.
  EXPECT_TRUE(std::filesystem::equivalent(*dir / program_invocation_short_name, "/proc/self/exe")) << *dir;
  EXPECT_EQ(app::resolve_resource_dir(*testing::make_handle("/home/u", "")).error(), "unknown path");
}

}  // namespace
}  // namespace corvane
