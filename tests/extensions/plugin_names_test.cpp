/*
 * Pins down which strings pass as plugin ids, file names, path segments and package-relative
 * paths, and what path normalization and extension lookup return. Literals go straight to the
 * functions, so the tests share no state.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "extensions/plugin_names.h"

namespace corvane::extensions {
namespace {

using namespace std::string_literals;

TEST(ExtensionsPluginNames, Identifiers) {
  for (const char* id : {"acme.focus", "a", "a1", "a--b", "a..b", "x-9"}) {
    EXPECT_TRUE(is_valid_plugin_id(id)) << id;
  }
  for (const char* id : {"", "1abc", "Acme", "acme.", "acme_focus", "-a", "a-", "a b", "ü"}) {
    EXPECT_FALSE(is_valid_plugin_id(id)) << id;
  }
}

TEST(ExtensionsPluginNames, FileNamesAndSegments) {
  // The s suffix keeps the embedded NUL; as a C string the last name would arrive as plain "a".
  for (std::string name : {"1.0/2"s, "1.0\\2"s, ".."s, "."s, "1:0"s, ""s, "a\0b"s}) {
    EXPECT_FALSE(is_safe_file_name(name)) << name;
  }
  EXPECT_TRUE(is_safe_file_name("1.0.0-beta"));
  EXPECT_TRUE(is_safe_file_name("..."));
  EXPECT_TRUE(is_safe_path_segment("a\\b"));  // only the file-name check refuses separators
}

TEST(ExtensionsPluginNames, RelativePaths) {
  // Backslashes count as separators, so "a/..\b.js" is checked like a/../b.js and refused.
  for (std::string path : {"../x.js"s, "/x.js"s, "\\x.js"s, "a//b.js"s, "a/"s, "C:x.js"s, "a/./b.js"s, ""s,
                           "a/..\\b.js"s, "a\0.js"s}) {
    EXPECT_FALSE(is_safe_relative_path(path)) << path;
  }
  for (const char* path : {"a\\b.js", "styles/theme.css", "main.js", ".hidden/x"}) {
    EXPECT_TRUE(is_safe_relative_path(path)) << path;
  }
  EXPECT_EQ(normalize_package_path("a\\b\\c.js"), "a/b/c.js");
}

TEST(ExtensionsPluginNames, LowercaseExtension) {
  EXPECT_EQ(lowercase_extension("assets/B.PNG"), "png");
  EXPECT_EQ(lowercase_extension("a/.js"), "js");
  // A dot at the end gives an empty extension, while no dot after the last slash gives nullopt.
  EXPECT_EQ(lowercase_extension("a/b."), "");
  EXPECT_EQ(lowercase_extension("a.d/b"), std::nullopt);
  EXPECT_EQ(lowercase_extension("dir/"), std::nullopt);
  EXPECT_EQ(lowercase_extension("x.tar.GZ"), "gz");
}

}  // namespace
}  // namespace corvane::extensions
