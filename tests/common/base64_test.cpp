#include "common/base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

namespace corvane::common {
namespace {

std::vector<unsigned char> bytes(std::string_view s) { return {s.begin(), s.end()}; }

struct DecodeCase {
  std::string input;
  bool ok;
  std::string expected;  // the decoded bytes, or the exact error text
};

const std::vector<DecodeCase>& decode_cases() {
  static const std::vector<DecodeCase> cases = {
      {"", true, ""},
      {"QQ==", true, "A"},
      {"QUI=", true, "AB"},
      {"QUJD", true, "ABC"},
      {"QUJDRA==", true, "ABCD"},
      {"+/+/", true, "\xfb\xff\xbf"},
      // A final group of a single symbol.
      {"A", false, "Invalid input length: 1"},
      {"AAAAA", false, "Invalid input length: 5"},
      // Missing or excess padding.
      {"QQ", false, "Invalid padding"},
      {"QQ=", false, "Invalid padding"},
      {"QUJ", false, "Invalid padding"},
      {"QUJDQQ", false, "Invalid padding"},
      // Unused bits set in the last symbol.
      {"QR==", false, "Invalid last symbol 82, offset 1."},
      {"QUK=", false, "Invalid last symbol 75, offset 2."},
      // "=" where it cannot be padding is reported as symbol 61.
      {"QUJD=", false, "Invalid symbol 61, offset 4."},
      {"Q===", false, "Invalid symbol 61, offset 1."},
      {"QQ=A", false, "Invalid symbol 61, offset 2."},
      {"QQ==QQ==", false, "Invalid symbol 61, offset 2."},
      {"QQ===", false, "Invalid symbol 61, offset 2."},
      // Bytes outside the alphabet: line breaks, URL-safe symbols, others.
      {"QUJ\n", false, "Invalid symbol 10, offset 3."},
      {"QUJD\nQQ==", false, "Invalid symbol 10, offset 4."},
      {"@@@@", false, "Invalid symbol 64, offset 0."},
      {"-___", false, "Invalid symbol 45, offset 0."},
      // With a 4n+1 length the stray last byte is reported before earlier ones.
      {"@UJD@", false, "Invalid symbol 64, offset 4."},
  };
  return cases;
}

TEST(CommonBase64, DecodeTable) {
  for (const auto& c : decode_cases()) {
    SCOPED_TRACE(c.input);
    const auto r = base64_decode(c.input);
    if (c.ok) {
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_EQ(*r, bytes(c.expected));
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), c.expected);
    }
  }
}

// Every byte value at every position of the full groups before the last, in
// a text long enough for the 16-symbol blocks and the group-wise loop both: a
// symbol of the alphabet lands its six bits where they belong, any other byte
// is reported at its offset.
TEST(CommonBase64, EveryByteAtEveryPositionOfTheBody) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  constexpr std::size_t kGroups = 11;
  std::string clean;
  for (std::size_t g = 0; g < kGroups; ++g) {
    clean += "QUJD";  // "ABC"
  }
  for (std::size_t offset = 0; offset + 4 < clean.size(); ++offset) {
    for (int byte = 0; byte < 256; ++byte) {
      std::string text = clean;
      text[offset] = static_cast<char>(byte);
      const auto r = base64_decode(text);
      const auto index = alphabet.find(static_cast<char>(byte));
      if (index == std::string::npos) {
        ASSERT_FALSE(r.has_value()) << offset << " " << byte;
        ASSERT_EQ(r.error(), "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".");
        continue;
      }
      ASSERT_TRUE(r.has_value()) << r.error();
      std::vector<unsigned char> expected = bytes(std::string(kGroups * 3, ' '));
      for (std::size_t g = 0; g < kGroups; ++g) {
        std::uint32_t group = (alphabet.find('Q') << 18) | (alphabet.find('U') << 12) | (alphabet.find('J') << 6) |
                              alphabet.find('D');
        if (g == offset / 4) {
          const unsigned shift = 6 * (3 - offset % 4);
          group = (group & ~(0x3fU << shift)) | (static_cast<std::uint32_t>(index) << shift);
        }
        expected[g * 3] = static_cast<unsigned char>(group >> 16);
        expected[g * 3 + 1] = static_cast<unsigned char>(group >> 8);
        expected[g * 3 + 2] = static_cast<unsigned char>(group);
      }
      ASSERT_EQ(*r, expected) << offset << " " << byte;
    }
  }
}

// Decoding piece by piece hands over the same bytes, or fails with the same
// text, whatever the piece size.
TEST(CommonBase64, PiecesMatchTheWholeDecode) {
  std::vector<std::string> texts;
  for (const auto& c : decode_cases()) {
    texts.push_back(c.input);
  }
  std::vector<unsigned char> data;
  for (int i = 0; i < 1000; ++i) {
    data.push_back(static_cast<unsigned char>(i * 131 + 7));
  }
  const std::string long_text = base64_encode(data);
  texts.push_back(long_text);
  texts.push_back(long_text.substr(0, long_text.size() - 1));
  for (const std::size_t at : {std::size_t{0}, std::size_t{17}, std::size_t{700}, long_text.size() - 2}) {
    std::string bad = long_text;
    bad[at] = '*';
    texts.push_back(bad);
  }
  for (const auto& text : texts) {
    const auto whole = base64_decode(text);
    for (const std::size_t piece : {1, 2, 3, 5, 12, 48, 4096}) {
      SCOPED_TRACE(text.substr(0, 16) + " / " + std::to_string(piece));
      std::vector<unsigned char> joined;
      std::size_t largest = 0;
      const auto r = base64_decode_pieces(text, piece, [&](std::span<const unsigned char> bytes) {
        largest = std::max(largest, bytes.size());
        joined.insert(joined.end(), bytes.begin(), bytes.end());
        return true;
      });
      ASSERT_EQ(r.has_value(), whole.has_value());
      if (whole) {
        EXPECT_EQ(joined, *whole);
        EXPECT_EQ(base64_decoded_size(text), whole->size());
        EXPECT_LE(largest, std::max<std::size_t>(piece, 3));
      } else {
        EXPECT_EQ(r.error(), whole.error());
      }
    }
  }
  // A sink that stops ends the decoding with success.
  int calls = 0;
  EXPECT_TRUE(base64_decode_pieces(long_text, 12, [&](std::span<const unsigned char>) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
}

TEST(CommonBase64, EncodeKnownValuesAndRoundTrip) {
  const std::vector<std::pair<std::string, std::string>> known = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : known) {
    EXPECT_EQ(base64_encode(plain), encoded);
  }
  // Every length remainder and every byte value survives encode then decode.
  std::vector<unsigned char> data;
  for (int i = 0; i < 256 + 2; ++i) {
    data.push_back(static_cast<unsigned char>(i * 7));
    const auto decoded = base64_decode(base64_encode(data));
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    ASSERT_EQ(*decoded, data);
  }
}

}  // namespace
}  // namespace corvane::common
