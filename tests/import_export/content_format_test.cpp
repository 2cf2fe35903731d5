/*
 * Pins down the rules for reading note content: when a text counts as a JSON document and when as
 * markdown, how it is cut into lines, and how typed attributes are read from a node. The cases sit
 * mostly at the borders, where a small change to a rule would silently turn one form into the
 * other.
 */
#include "import_export/content_format.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::import_export {
namespace {

TEST(ContentFormat, FormRuleReadsAnyJsonValueAsDocument) {
  struct Case {
    std::string text;
    ContentForm form;
    // Narrower than the form: any single JSON value has the Document form, but is_document also
    // wants an object whose type is exactly "doc" and whose content is an array.
    bool document_proper;
  };
  const Case cases[] = {
      {"", ContentForm::Markdown, false},
      {"# Title\nbody", ContentForm::Markdown, false},
      {"{", ContentForm::Markdown, false},
      {"{} trailing", ContentForm::Markdown, false},
      {"{}", ContentForm::Document, false},
      {" \n{\"type\":\"doc\",\"content\":[]}\t\r\n", ContentForm::Document, true},
      {std::string(kEmptyDocument), ContentForm::Document, true},
      {"42", ContentForm::Document, false},
      {"\"markdown meant as text\"", ContentForm::Document, false},
      {"true", ContentForm::Document, false},
      {"null", ContentForm::Document, false},
      {"[{\"type\":\"doc\",\"content\":[]}]", ContentForm::Document, false},
      {"{\"type\":\"Doc\",\"content\":[]}", ContentForm::Document, false},
      {"{\"type\":\"doc\"}", ContentForm::Document, false},
      {"{\"type\":\"doc\",\"content\":{}}", ContentForm::Document, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ReadContent read = read_content(c.text);
    EXPECT_EQ(read.form, c.form);
    EXPECT_EQ(is_document(read.document), c.document_proper);
  }
}

TEST(ContentFormat, NestingPastTheReaderBoundIsMarkdown) {
  // Nesting of 127 levels is a document; one more and the text reads as markdown.
  for (int depth : {126, 127, 128, 129}) {
    // A depth of 2 gives "[[]]", so the text is always valid JSON and only its nesting can decide
    // the form.
    const std::string text = std::string(static_cast<std::size_t>(depth), '[') +
                             std::string(static_cast<std::size_t>(depth), ']');
    EXPECT_EQ(read_content(text).form, depth <= 127 ? ContentForm::Document : ContentForm::Markdown)
        << depth;
  }
}

TEST(ContentFormat, SplitLines) {
  struct Case {
    std::string text;
    std::vector<std::string_view> lines;
  };
  // A line end closes a line and does not open another: "a\n" is one line, "\n" is one empty line,
  // and the empty text has none.
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      // Only a CR right before the LF belongs to the line break.
      {"a\r\r\nb\r", {"a\r", "b\r"}},
      {"\r\n\r\n", {"", ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_lines(c.text), c.lines) << c.text;
  }
}

TEST(ContentFormat, AttributesCountOnlyWithTheirJsonType) {
  // "d" is the lowest 64-bit signed integer and is still accepted, while "e" is 2^64 - 1 and does
  // not fit. "b" is refused because 3.0 is written as a floating-point number, even though its
  // value is whole.
  const auto node = json::parse(
      R"({"attrs":{"a":3,"b":3.0,"c":"3","d":-9223372036854775808,"e":18446744073709551615,)"
      R"("t":true,"f":"true","s":"js"},"type":"x"})");
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(int_attr(*node, "a"), 3);
  EXPECT_EQ(int_attr(*node, "b"), std::nullopt);
  EXPECT_EQ(int_attr(*node, "c"), std::nullopt);
  EXPECT_EQ(int_attr(*node, "d"), INT64_MIN);
  EXPECT_EQ(int_attr(*node, "e"), std::nullopt);
  EXPECT_EQ(int_attr(*node, "missing"), std::nullopt);
  EXPECT_EQ(bool_attr(*node, "t"), true);
  EXPECT_EQ(bool_attr(*node, "f"), std::nullopt);
  // string_attr answers with a pointer that is null for a value of another type, so it is checked
  // before being dereferenced.
  ASSERT_NE(string_attr(*node, "s"), nullptr);
  EXPECT_EQ(*string_attr(*node, "s"), "js");
  EXPECT_EQ(string_attr(*node, "a"), nullptr);
  // A node whose `attrs` is no object has no attributes.
  EXPECT_EQ(int_attr(*json::parse(R"({"attrs":[1]})"), "0"), std::nullopt);
}

}  // namespace
}  // namespace corvane::import_export
