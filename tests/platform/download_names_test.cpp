// Download destinations: a name already in the folder (or already being
// downloaded) is never reused, and the page cannot name a path outside it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/download_names.h"

namespace corvane::platform {
namespace {

struct NameCase {
  std::string suggested;
  std::set<std::string> taken;
  std::string expected;
};

TEST(DownloadDestination, NumbersTheNameUntilItIsFree) {
  const std::filesystem::path dir = "/home/u/Downloads";
  const NameCase cases[] = {
      {"Report.md", {}, "Report.md"},
      {"Report.md", {"Report.md"}, "Report (2).md"},
      {"Report.md", {"Report.md", "Report (2).md"}, "Report (3).md"},
      {"Plan.corvane.json", {"Plan.corvane.json"}, "Plan (2).corvane.json"},
      {"v1.2 notes.md", {"v1.2 notes.md"}, "v1.2 notes (2).md"},
      {"README", {"README"}, "README (2)"},
      {".md", {".md"}, ".md (2)"},
      // What the page names is a file in the folder, never a path.
      {"../../etc/passwd", {}, "passwd"},
      {"a/b/Report.md", {"Report.md"}, "Report (2).md"},
      {"..", {}, "download"},
      {"", {}, "download"},
      {std::string("a\0b.md", 6), {}, "ab.md"},
  };
  for (const auto& c : cases) {
    auto taken = [&](const std::filesystem::path& p) {
      EXPECT_EQ(p.parent_path(), dir);
      return c.taken.contains(p.filename().string());
    };
    const auto path = free_download_path(dir, c.suggested, taken);
    ASSERT_TRUE(path.has_value()) << c.suggested;
    EXPECT_EQ(path->filename().string(), c.expected) << c.suggested;
    EXPECT_EQ(path->parent_path(), dir) << c.suggested;
  }
}

TEST(DownloadDestination, LongNamesFitTheFileSystemAndKeepTheirExtension) {
  // 200 two-byte letters: 400 bytes before the extension.
  std::string title;
  for (int i = 0; i < 200; ++i) {
    title += "\xC5\x82";
  }
  const std::string name = download_file_name(title + ".md");
  EXPECT_LE(name.size(), 255u);
  EXPECT_TRUE(name.ends_with("\xC5\x82.md")) << "cut at a character boundary, extension kept";

  const auto numbered = free_download_path("/d", title + ".md", [](const std::filesystem::path& p) {
    return p.filename().string().find(" (") == std::string::npos;
  });
  ASSERT_TRUE(numbered.has_value());
  EXPECT_LE(numbered->filename().string().size(), 255u);
  EXPECT_TRUE(numbered->filename().string().ends_with("\xC5\x82 (2).md"));
}

TEST(DownloadDestination, GivesUpWhenEveryNumberIsTaken) {
  EXPECT_FALSE(free_download_path("/d", "x.md", [](const std::filesystem::path&) { return true; }).has_value());
}

}  // namespace
}  // namespace corvane::platform
