#include "import_export/document_outline.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::import_export {
namespace {

OutlineItem item(std::string kind, std::string text, std::optional<std::int64_t> level = std::nullopt,
                 std::optional<bool> checked = std::nullopt) {
  return OutlineItem{std::move(kind), std::move(text), level, checked};
}

std::string describe(const std::vector<OutlineItem>& items) {
  std::string out;
  for (const auto& i : items) {
    out += "(" + i.kind + ", \"" + i.text + "\"" + (i.level ? ", level " + std::to_string(*i.level) : "") +
           (i.checked ? (*i.checked ? ", checked" : ", unchecked") : "") + ")\n";
  }
  return out;
}

struct Case {
  std::string content;
  std::vector<OutlineItem> items;
};

void expect_outline(const Case& c) {
  EXPECT_EQ(describe(document_outline(c.content)), describe(c.items)) << c.content;
}

TEST(OutlineTest, MarkdownGivesItsLinesUnchanged) {
  const Case cases[] = {
      {"", {}},
      {"# A\n\nb", {item("", "# A"), item("", ""), item("", "b")}},
      {"  - [x] t  \r\n\t\r\n", {item("", "  - [x] t  "), item("", "\t")}},
      // Not JSON as a whole, so markdown, even when it starts like JSON.
      {"{\"type\":\"doc\"} tail", {item("", "{\"type\":\"doc\"} tail")}},
  };
  for (const Case& c : cases) {
    expect_outline(c);
  }
}

TEST(OutlineTest, DocumentBlocks) {
  const std::string kParagraphA = R"({"type":"paragraph","content":[{"type":"text","text":"a"}]})";
  const Case cases[] = {
      {"{}", {}},
      {"42", {}},
      {"\"text\"", {}},
      {"null", {}},
      {R"({"type":"doc","content":[{"type":"paragraph"}]})", {item("paragraph", "")}},
      // The worked example: lists close with items of empty kind.
      {R"({"type":"doc","content":[
          {"type":"heading","attrs":{"level":1},"content":[{"type":"text","text":"Title"}]},
          {"type":"paragraph","content":[{"type":"text","text":"Hello"}]},
          {"type":"bulletList","content":[
            {"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"a"}]}]},
            {"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"b"}]}]}]},
          {"type":"taskList","content":[
            {"type":"taskItem","attrs":{"checked":true},"content":[
              {"type":"paragraph","content":[{"type":"text","text":"t"}]}]}]}]})",
       {item("heading", "Title", 1), item("paragraph", "Hello"), item("bulletList", "a"), item("", ""),
        item("listItem", "b"), item("", ""), item("", ""), item("taskItem", "t", std::nullopt, true),
        item("", ""), item("", "")}},
      // Inline nodes other than text are blocks of their own.
      {R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a"},
          {"type":"hardBreak"},{"type":"text","text":"b"},{"type":"hardBreak"},{"type":"text","text":"c"}]}]})",
       {item("paragraph", "a"), item("hardBreak", "b"), item("", "c")}},
      // Text outside any block gathers into one last item of empty kind.
      {R"({"type":"doc","content":[{"type":"text","text":"a"},{"text":"b"},{"type":"text","text":""}]})",
       {item("", "ab")}},
      {R"({"type":"doc","content":[{"type":"text","text":""}]})", {}},
      // A heading always opens its block, keeping the text gathered so far;
      // attributes of the wrong type leave the current values alone.
      {R"({"type":"doc","content":[{"type":"text","text":"pre "},
          {"type":"heading","attrs":{"level":2.5},"content":[{"type":"text","text":"H"}]},
          {"type":"taskItem","attrs":{"checked":"true"},"content":[{"type":"text","text":"T"}]},
          {"type":"checkboxItem","attrs":{"checked":false,"level":-7},"content":[{"type":"text","text":"C"}]}]})",
       {item("heading", "pre H"), item("taskItem", "T"), item("checkboxItem", "C", -7, false)}},
      // A heading inside a paragraph takes over the open block and its attributes.
      {R"({"type":"doc","content":[{"type":"paragraph","attrs":{"level":4},"content":[{"type":"text","text":"p"},
          {"type":"heading","content":[{"type":"text","text":"h"}]},{"type":"text","text":"after"}]}]})",
       {item("heading", "ph", 4), item("", "after")}},
      // Roots that are no document are walked all the same.
      {"[" + kParagraphA + "," + kParagraphA + "]", {item("paragraph", "a"), item("paragraph", "a")}},
      {R"({"type":"doc","content":{"type":"paragraph","text":"x"}})", {item("paragraph", "x")}},
      {R"({"type":"","content":[{"type":"text","text":"x"}]})", {item("", "x")}},
  };
  for (const Case& c : cases) {
    expect_outline(c);
  }
}

TEST(OutlineTest, NestingPastTheReaderBoundIsReadAsLines) {
  auto nested = [](int levels) {
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
      open += i % 2 == 0 ? "[" : R"({"type":"blockquote","content":)";
      close = (i % 2 == 0 ? "]" : "}") + close;
    }
    return open + R"({"type":"paragraph","text":"deep"})" + close;
  };
  // 126 containers around the innermost object: 127 levels, a document.
  const auto shallow = document_outline(nested(126));
  ASSERT_FALSE(shallow.empty());
  EXPECT_EQ(shallow.front().text, "deep");
  EXPECT_EQ(shallow.front().kind, "blockquote");
  // One level more: the reader refuses it, so the text is one markdown line.
  const std::string deep = nested(127);
  EXPECT_EQ(describe(document_outline(deep)), describe({item("", deep)}));
}

}  // namespace
}  // namespace corvane::import_export
