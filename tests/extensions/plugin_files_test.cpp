/*
 * Builds a plugins folder with registered versions, crash leftovers and symbolic links, then runs
 * the setup step a second time on the same home. The sweep in that step has to remove what no
 * registry row names, without deleting anything reached through a link or a folder that a row
 * names in another spelling.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "extensions/plugin_home_fixture.h"

namespace corvane::extensions {
namespace {

namespace fs = std::filesystem;
using testing::PluginHome;
using testing::tree;

TEST(ExtensionsPluginFiles, StartUpSweepsVersionFoldersNoRowNames) {
  PluginHome home;
  // The plain case: the row holds the path just as the install answered it.
  const std::string kept = home.install_and_register("demo", "1.0.0");
  // A complete version never registered, a staging folder and a half-deleted
  // version, as a crash leaves them.
  ASSERT_NE(home.install(testing::code_package("demo", "2.0.0"), "demo", "2.0.0").find("2.0.0"), std::string::npos);
  fs::create_directories(home.versions("demo") / ".staging-0e0c7f5e-1111-4a6b-9c55-1d1f9a1f2b3c" / "lib");
  fs::create_directories(home.versions("other") / "3.0.0" / "half");
  // Links are removed as links, never followed.
  const fs::path outside = home.dir.path() / "outside";
  // Shaped like a plugin folder, so that following "linked-plugin" would find versions/9.9.9,
  // which no row names, and delete it outside the plugins folder.
  fs::create_directories(outside / "versions" / "9.9.9");
  std::ofstream(outside / "keep.txt") << "k";
  fs::create_directory_symlink(outside, home.versions("demo") / "link");
  fs::create_directory_symlink(outside, home.app_data() / "plugins" / "linked-plugin");
  // A registered folder named through a link in its path stays too.
  fs::create_directory_symlink(home.app_data() / "plugins", home.dir.path() / "plugins-alias");
  ASSERT_NE(home.install(testing::code_package("demo", "3.0.0"), "demo", "3.0.0").find("3.0.0"), std::string::npos);
  // The same folder as the installed one under another path text. Comparing the strings alone
  // would find no row for demo/versions/3.0.0 and remove it.
  const std::string via_alias = (home.dir.path() / "plugins-alias/demo/versions/3.0.0").string();
  home.call("upsert_plugin_registry", json::Object{{"pluginId", "demo"}, {"version", "3.0.0"}, {"source", "package"},
                                                   {"installPath", via_alias},
                                                   {"manifest", testing::manifest("demo", "3.0.0")},
                                                   {"verified", false}});

  // A developer's row naming a folder inside a version keeps that version.
  fs::create_directories(home.versions("dev") / "0.1.0" / "src");
  // The path lies one level below the version folder and ends in a slash, so the match has to
  // accept a row inside a version, not just one equal to it.
  home.call("upsert_plugin_registry", json::Object{{"pluginId", "dev"}, {"version", "0.1.0"}, {"source", "local-file"},
                                                   {"installPath", (home.versions("dev") / "0.1.0/src/").string()},
                                                   {"manifest", testing::manifest("dev", "0.1.0")},
                                                   {"verified", false}});

  // A new handle on the same home acts as a restart, and its setup meets the folders and rows
  // prepared above.
  home.handle = corvane::testing::make_handle(home.dir.path().string());
  ASSERT_TRUE(app::setup_app(*home.handle));
  // The sweep works on the entries inside a versions folder: "other/versions" stays, now empty,
  // and so does "linked-plugin", which is listed as a link without its contents. The link inside
  // demo/versions is gone.
  EXPECT_EQ(tree(home.app_data() / "plugins"),
            (std::vector<std::string>{"demo", "demo/versions", "demo/versions/1.0.0", "demo/versions/1.0.0/main.js",
                                      "demo/versions/1.0.0/plugin.json", "demo/versions/3.0.0",
                                      "demo/versions/3.0.0/main.js", "demo/versions/3.0.0/plugin.json",
                                      "dev", "dev/versions", "dev/versions/0.1.0", "dev/versions/0.1.0/src",
                                      "linked-plugin", "other", "other/versions"}));
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_TRUE(fs::exists(outside / "versions" / "9.9.9"));
  // The version swept away installs again.
  EXPECT_NE(home.install(testing::code_package("demo", "2.0.0"), "demo", "2.0.0").find("2.0.0"), std::string::npos);
}

}  // namespace
}  // namespace corvane::extensions
