/*
 * Checks how pasted bytes are recognised as an SVG document and how they are turned into an answer
 * for the page. The answer is JSON with type and Base64 data, null when there are no bytes, or an
 * error text.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/base64.h"
#include "files/media_files.h"
#include "platform/pasted_picture.h"

namespace corvane::platform {
namespace {

// A byte order mark, white space, XML declaration, processing instructions, comments and a doctype
// may come first, but the first element must be `svg` with its tag closed: `<svg` and `<svgx/>`
// both fail. In the NUL row the length 12 (5 + 1 + 6) keeps the bytes after the NUL.
TEST(PlatformPastedPicture, TellsAnSvgDocumentFromOtherBytes) {
  const struct {
    std::string bytes;
    bool svg;
  } cases[] = {
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", true},
      {"<svg>", true},
      {"\xEF\xBB\xBF\n  <?xml version=\"1.0\"?>\n<!-- drawn -->\n<svg\twidth=\"1\"></svg>", true},
      {"<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"x.dtd\">\n<svg/>", true},
      // an internal subset may hold ">" of its own
      {"<!DOCTYPE svg [<!ENTITY a \"<b>\">]>\n<svg/>", true},
      {"<?xml version=\"1.0\"?><?xml-stylesheet href=\"a.css\"?><svg/>", true},
      {"", false},
      {"<svg", false},
      {"<svgx/>", false},
      {"<html><svg/></html>", false},
      {"text <svg/>", false},
      {"<!-- never closed <svg/>", false},
      {"<?xml version=\"1.0\"?", false},
      {"\x89PNG\r\n\x1a\n", false},
      {std::string("<svg>\0</svg>", 12), false},
      {"<svg>\xFF</svg>", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_svg_document(c.bytes), c.svg) << c.bytes;
  }
}

TEST(PlatformPastedPicture, AnswersWithTheBytesOrARefusal) {
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"2\" height=\"2\"/></svg>";
  auto answer = pasted_picture_answer(kSvgPictureTarget, svg);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(json::write(*answer),
            R"({"type":"image/svg+xml","dataBase64":")" + common::base64_encode(std::string_view(svg)) + "\"}");

  auto none = pasted_picture_answer(kSvgPictureTarget, "");
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->is_null());

  EXPECT_EQ(pasted_picture_answer(kSvgPictureTarget, "GIF89a").error(), kNotSvgText);
  // Real SVG bytes do not help under another target: the target has to match as well.
  EXPECT_EQ(pasted_picture_answer("image/png", svg).error(), kNotSvgText);

  // The media store's cap for one image: exactly it passes, a byte more is refused unread.
  std::string padded = "<svg>";
  // Spaces after `<svg>` keep the document recognisable, so size alone decides the two results
  // below.
  padded.resize(files::kMaxImageBytes, ' ');
  EXPECT_TRUE(pasted_picture_answer(kSvgPictureTarget, padded).has_value());
  padded.push_back(' ');
  EXPECT_EQ(pasted_picture_answer(kSvgPictureTarget, padded).error(), files::kImageTooLargeText);
}

}  // namespace
}  // namespace corvane::platform
