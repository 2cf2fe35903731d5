/*
 * Checks UUID creation, parsing and the canonical-form test against each other and against fixed
 * texts. Generated ids must pass the canonical check and survive a round trip through text, while
 * the parser takes several spellings and reduces them to one lower-case, hyphenated form.
 */
#include "common/uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace corvane::common {
namespace {

TEST(CommonUuid, NewV4IsCanonicalVersion4Rfc4122AndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string text = new_uuid_v4_text();
    SCOPED_TRACE(text);
    ASSERT_TRUE(is_canonical_uuid_text(text));
    // With groups of 8, 4 and 4 digits and a hyphen after each, offset 14 starts the third group,
    // the version digit, and 19 the fourth, whose top bits 10 allow just 8, 9, a or b.
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);
    seen.insert(text);
  }
  // A set drops repeats, so 64 entries mean that no two ids were equal.
  EXPECT_EQ(seen.size(), 64u);
}

TEST(CommonUuid, ParseAcceptsTheStandardFormsInEitherCase) {
  const std::string canonical = "0123abcd-89ab-4def-8123-456789abcdef";
  for (const std::string text : {
           "0123abcd-89ab-4def-8123-456789abcdef",
           "0123ABCD-89AB-4DEF-8123-456789ABCDEF",
           "0123abcd89ab4def8123456789abcdef",
           "{0123abcd-89ab-4def-8123-456789abcdef}",
           "urn:uuid:0123ABCD-89ab-4def-8123-456789abcdef",
       }) {
    SCOPED_TRACE(text);
    const auto id = parse_uuid(text);
    ASSERT_TRUE(id.has_value()) << id.error();
    EXPECT_EQ(id->to_string(), canonical);
  }
  const Uuid fresh = new_uuid_v4();
  EXPECT_EQ(parse_uuid(fresh.to_string()), fresh);
}

// Length picks the expected form first, so a UUID with two extra digits is judged as a braced one.
// Offsets count from the start of the whole input: in the braced case the last digit is at 36, not
// 35.
TEST(CommonUuid, ParseErrors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"abc", "invalid UUID length: expected 32, 36, 38 or 45 characters, found 3"},
      {"", "invalid UUID length: expected 32, 36, 38 or 45 characters, found 0"},
      {"0123abcg-89ab-4def-8123-456789abcdef",
       "invalid character in UUID: expected a hexadecimal digit, found `g` at offset 7"},
      {"0123abcd-89ab-4def-8123-456789abcde\xc3",
       "invalid character in UUID: expected a hexadecimal digit, found byte 0xc3 at offset 35"},
      {"0123abcd089ab-4def-8123-456789abcdef",
       "invalid UUID group layout: expected `-` at offset 8, found `0`"},
      {"{0123abcd-89ab-4def-8123-456789abcdef{",
       "invalid UUID: a 38-character UUID must be the hyphenated form in braces"},
      {"{0123abcd-89ab-4def-8123-456789abcdeg}",
       "invalid character in UUID: expected a hexadecimal digit, found `g` at offset 36"},
      {"urn:uuix:0123abcd-89ab-4def-8123-456789abcdef",
       "invalid UUID: a 45-character UUID must be the hyphenated form after `urn:uuid:`"},
      {"0123abcd-89ab-4def-8123-456789abcdef01",
       "invalid UUID: a 38-character UUID must be the hyphenated form in braces"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    const auto id = parse_uuid(text);
    ASSERT_FALSE(id.has_value());
    EXPECT_EQ(id.error(), error);
  }
}

TEST(CommonUuid, CanonicalTextCheck) {
  // Version 1 passes, so the check concerns the written form and not the version.
  EXPECT_TRUE(is_canonical_uuid_text("0123abcd-89ab-1def-8123-456789abcdef"));
  EXPECT_FALSE(is_canonical_uuid_text("0123ABCD-89ab-4def-8123-456789abcdef"));
  EXPECT_FALSE(is_canonical_uuid_text("0123abcd89ab4def8123456789abcdef"));
  EXPECT_FALSE(is_canonical_uuid_text("0123abcd-89ab-4def-8123_456789abcdef"));
}

}  // namespace
}  // namespace corvane::common
