#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/pasted_page.h"

namespace corvane::platform {
namespace {

using std::string_literals::operator""s;

TEST(PlatformPastedPage, ReadsTheClipboardBytesAsText) {
  const struct {
    std::string bytes;
    std::optional<std::string> text;
  } cases[] = {
      {"<p>caf\xC3\xA9</p>", "<p>caf\xC3\xA9</p>"},
      {"\xEF\xBB\xBF<b>x</b>", "<b>x</b>"},
      // UTF-16 with its mark, in either byte order, a pair of surrogates included
      {"\xFF\xFE<\0b\0>\0\xE9\0=\xD8\0\xDE"s, "<b>\xC3\xA9\xF0\x9F\x98\x80"},
      {"\xFE\xFF\0<\0b\0>\0\xE9\xD8=\xDE\0"s, "<b>\xC3\xA9\xF0\x9F\x98\x80"},
      // a terminating NUL, in UTF-8 or UTF-16
      {"<i>y</i>\0"s, "<i>y</i>"},
      {"\xFF\xFEh\0i\0\0\0"s, "hi"},
      // UTF-16 without its mark, other encodings and NULs inside are not read
      {"<\0b\0>\0"s, std::nullopt},
      {"<p>caf\xE9</p>", std::nullopt},
      {"a\0b"s, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pasted_page_text(c.bytes), c.text) << ::testing::PrintToString(c.bytes);
  }
}

TEST(PlatformPastedPage, AnswersWithTheMarkupOrARefusal) {
  auto page = pasted_page_answer("<p>\"a\"</p>");
  ASSERT_TRUE(page.has_value()) << page.error();
  EXPECT_EQ(json::write(*page), R"("<p>\"a\"</p>")");

  auto none = pasted_page_answer("");
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->is_null());

  EXPECT_EQ(pasted_page_answer("\xFF\xFF").error(), kPageNotTextText);

  // The cap counts the clipboard's bytes: exactly it passes, a byte more is refused.
  std::string padded = "<p>";
  padded.resize(kMaxPastedPageBytes, ' ');
  EXPECT_TRUE(pasted_page_answer(padded).has_value());
  padded.push_back(' ');
  EXPECT_EQ(pasted_page_answer(padded).error(), kPageTooLargeText);
}

}  // namespace
}  // namespace corvane::platform
