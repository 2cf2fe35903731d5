#include "common/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::common {
namespace {

struct TrimCase {
  std::string input;
  std::string start;  // trim_start
  std::string end;    // trim_end
  std::string both;   // trim
};

TEST(CommonText, TrimTable) {
  const std::vector<TrimCase> cases = {
      {"", "", "", ""},
      {" \t\n", "", "", ""},
      {" a b ", "a b ", " a b", "a b"},
      // No-break space, ideographic space, next line, line separator, narrow nbsp.
      {"\u00a0\u3000x y\u0085\u2028\u202f", "x y\u0085\u2028\u202f", "\u00a0\u3000x y", "x y"},
      // Zero-width space and BOM are not White_Space.
      {"\u200bx\ufeff", "\u200bx\ufeff", "\u200bx\ufeff", "\u200bx\ufeff"},
      // Ill-formed bytes count as non-space characters and are never cut.
      {" \xff ", "\xff ", " \xff", "\xff"},
      {" \xe3\x80", "\xe3\x80", " \xe3\x80", "\xe3\x80"},
      {"\x80\xe3\x80\x80", "\x80\xe3\x80\x80", "\x80", "\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    EXPECT_EQ(trim_start(c.input), c.start);
    EXPECT_EQ(trim_end(c.input), c.end);
    EXPECT_EQ(trim(c.input), c.both);
  }
}

TEST(CommonText, LowerTable) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"Hello WORLD", "hello world"},
      {"ÄÖÜ Straße ẞ", "äöü straße ß"},
      // Final sigma at the end of a word, ordinary sigma elsewhere.
      {"ΣΑΣ", "σας"},
      {"ΟΔΟΣ ΣΑΣ.", "οδος σας."},
      {"Σ", "σ"},
      // Root locale: dotted capital I becomes i with a combining dot (no
      // Turkish rule), and plain I becomes i.
      {"İI", "i\u0307i"},
      {"ǅ", "ǆ"},
      // Ill-formed bytes pass through unchanged.
      {"A\xff" "B\xe3\x80", "a\xff" "b\xe3\x80"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(to_lower(input), expected);
  }
}

TEST(CommonText, AsciiCaseAndUtf8Validity) {
  EXPECT_EQ(ascii_lower("AbC-ÄÉ"), "abc-ÄÉ");
  EXPECT_EQ(ascii_upper("pdf.Pdf-é"), "PDF.PDF-é");
  for (const std::string good : {"", "abc", "é", "\u3000", "\U0010ffff"}) {
    EXPECT_TRUE(is_valid_utf8(good)) << good;
  }
  for (const std::string bad : {"\xc3", "a\xff", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << testing::PrintToString(bad);
  }
}

}  // namespace
}  // namespace corvane::common
