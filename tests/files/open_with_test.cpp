/*
 * Checks which paths count as Markdown and how an argument plus a working directory becomes the
 * path to open, or nothing.
 */
#include <gtest/gtest.h>

#include "import_export/open_with.h"

namespace corvane::import_export::markdown_open {
namespace {

TEST(FilesOpenWith, MarkdownExtension) {
  // A trailing slash is ignored, and a leading dot starts a hidden name, not an extension, so
  // ".md" alone fails.
  const std::pair<std::string_view, bool> cases[] = {
      {"a.md", true},          {"a.MD", true},        {"dir/a.Markdown", true}, {"a.md/", true},
      {"a.txt", false},        {"a.mdx", false},      {".md", false},           {"md", false},
      {"a.md/..", false},      {"a.", false},         {"", false},              {"dir.md/b", false},
      {"a.b.md", true},        {"a.md.txt", false},
  };
  for (const auto& [path, md] : cases) {
    EXPECT_EQ(is_markdown_path(path), md) << path;
  }
}

TEST(FilesOpenWith, Candidates) {
  const std::string_view cwd = "/home/u/notes";
  // A leading hyphen marks an option even when the name ends in .md, and a colon is refused in
  // folders as well as file names. Relative paths are joined to the working directory as plain
  // text.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"a.md", "/home/u/notes/a.md"},
      {"b.markdown", "/home/u/notes/b.markdown"},
      {"sub/../c.md", "/home/u/notes/sub/../c.md"},  // not canonicalised
      {"/abs/d.md", "/abs/d.md"},
      {"-x", std::nullopt},
      {"--automation", std::nullopt},
      {"-x.md", std::nullopt},
      {"c.txt", std::nullopt},
      {"stream.md:evil", std::nullopt},
      {"dir:x/e.md", std::nullopt},
  };
  for (const auto& [arg, expected] : cases) {
    SCOPED_TRACE(std::string(arg));
    auto got = open_with_candidate(arg, cwd);
    EXPECT_EQ(got, expected ? std::optional<std::string>(*expected) : std::nullopt);
  }
  // The working directory must itself be absolute and free of colons.
  EXPECT_EQ(open_with_candidate("a.md", "relative/dir"), std::nullopt);
  EXPECT_EQ(open_with_candidate("a.md", "/we:ird"), std::nullopt);
}

}  // namespace
}  // namespace corvane::import_export::markdown_open
