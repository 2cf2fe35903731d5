// Cleaning outside text for a native dialog.
#include <gtest/gtest.h>

#include <string>

#include "extensions/dialog_text.h"

namespace corvane::extensions {
namespace {

TEST(DialogTextTest, DropsCutsThenTrims) {
  const struct {
    std::string text;
    std::size_t max;
    std::string cleaned;
  } cases[] = {
      {"Plain", 80, "Plain"},
      {"", 80, "(unnamed)"},
      {" \t\x01\x7F\u0085 ", 80, "(unnamed)"},
      // Line breaks, separators and direction marks cannot forge or reorder lines.
      {"a\nb\rc\u2028d\u2029e", 80, "abcde"},
      {"\u061Cx\u200Ey\u200Fz\u202A1\u202E2\u20663\u20694", 80, "xyz1234"},
      {"keeps \u2027 and \u202F inner", 80, "keeps \u2027 and \u202F inner"},
      // The cut counts characters, not bytes, and comes before the trim.
      {"ÜÜÜÜ", 3, "ÜÜÜ"},
      {"   abc", 4, "a"},
      {"ab\ncd", 3, "abc"},
      {"ab  cd", 4, "ab"},
      // An ill-formed byte shows as the replacement character.
      {"a\xFF" "b", 80, "a\uFFFDb"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_dialog_text(c.text, c.max), c.cleaned) << c.text;
  }
}

}  // namespace
}  // namespace corvane::extensions
