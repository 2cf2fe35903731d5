/*
 * Checks how content is flattened into a list of blocks, each with a kind, a text and a running
 * line number. One function takes both forms, Markdown text and a JSON document tree, and the
 * tables cover them in turn. Expected blocks are built as JSON records and compared as one string,
 * so a wrong field, a missing block or a changed order all show up. The last test covers the
 * limits on text length and block count.
 */
#include "import_export/project_document.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::import_export {
namespace {

// Blocks compare through their JSON records, which show every field.
std::string records(const std::vector<ProjectDocumentBlock>& blocks) {
  // One record per line, so a failed comparison can be read block by block; no blocks give an
  // empty string.
  std::string out;
  for (const auto& b : blocks) {
    out += json::write(to_json(b)) + "\n";
  }
  return out;
}

// The arguments go into the JSON as they are. Text must already be escaped, and level, language
// and checked must be JSON values, so a language is passed with its quotes.
std::string rec(std::string_view kind, std::string_view text, int line, const char* level = "null",
                const char* language = "null", const char* checked = "null") {
  return std::string(R"({"kind":")") + std::string(kind) + R"(","text":")" + std::string(text) +
         R"(","level":)" + level + R"(,"language":)" + language + R"(,"checked":)" + checked +
         R"(,"line":)" + std::to_string(line) + "}\n";
}

struct OutlineCase {
  std::string content;
  std::string expected;
};

TEST(ProjectDocument, MarkdownLines) {
  // Headings may be indented here and keep levels up to 6, unlike in markdown_to_document. A task
  // needs text after its box, so "* [x]" is a list block with the text "[x]". Three or more dashes
  // make a divider, while "--" stays a paragraph. The language is given on the opening fence only.
  const OutlineCase cases[] = {
      {"", ""},
      {"# Title\n- [x] done\ntext",
       rec("heading", "Title", 0, "1") + rec("task", "done", 1, "null", "null", "true") +
           rec("paragraph", "text", 2)},
      {"###### Six\n####### Seven\n#Word\n  ##  Indented  ",
       rec("heading", "Six", 0, "6") + rec("paragraph", "####### Seven", 1) + rec("paragraph", "#Word", 2) +
           rec("heading", "Indented", 3, "2")},
      {"- [ ] a\n* [X] b\n* [x]\n- [ ]\n- [y] c",
       rec("task", "a", 0, "null", "null", "false") + rec("task", "b", 1, "null", "null", "true") +
           rec("list", "[x]", 2) + rec("list", "[ ]", 3) + rec("list", "[y] c", 4)},
      {"---\n-----\n--\n-\n- -\n-- x",
       rec("divider", "", 0) + rec("divider", "", 1) + rec("paragraph", "--", 2) + rec("paragraph", "-", 3) +
           rec("list", "-", 4) + rec("paragraph", "-- x", 5)},
      {"> quoted\n>\n>>\n1. one", rec("quote", "quoted", 0) + rec("paragraph", ">", 1) +
                                      rec("paragraph", ">>", 2) + rec("paragraph", "1. one", 3)},
      // Fences are read line by line: the code lines are blocks of their own.
      {"```json\n{\"a\": 1}\n- item\n```",
       rec("code", "", 0, "null", R"("json")") + rec("paragraph", R"({\"a\": 1})", 1) + rec("list", "item", 2) +
           rec("code", "", 3)},
      {"``` \t", rec("code", "", 0)},
      // Blank lines are blocks and count for `line`.
      {"a\n\n \t\nb", rec("paragraph", "a", 0) + rec("paragraph", "", 1) + rec("paragraph", "", 2) +
                          rec("paragraph", "b", 3)},
  };
  for (const OutlineCase& c : cases) {
    EXPECT_EQ(records(project_document(c.content)), c.expected) << c.content;
  }
}

TEST(ProjectDocument, DocumentNodes) {
  const OutlineCase cases[] = {
      {R"({"type":"doc","content":[
          {"type":"heading","attrs":{"level":9},"content":[{"type":"text","text":"Deep"}]},
          {"type":"heading","attrs":{"level":-2},"content":[{"type":"text","text":" Low "}]},
          {"type":"paragraph","content":[{"type":"text","text":"- item"}]},
          {"type":"paragraph","attrs":{"level":8},"content":[{"type":"text","text":"## md heading"}]},
          {"type":"codeBlock","attrs":{"language":"js"},"content":[{"type":"text","text":"let a;\n"}]},
          {"type":"image","attrs":{"src":"media/x.png","alt":"x"}},
          {"type":"horizontalRule"},
          {"type":"blockquote","content":[{"type":"paragraph","content":[{"type":"text","text":"q"}]}]},
          {"type":"checkboxItem","attrs":{"checked":false},"content":[{"type":"text","text":"c"}]}]})",
       rec("heading", "Deep", 0, "6") + rec("heading", "Low", 1, "1") + rec("list", "item", 2) +
           rec("heading", "md heading", 3, "2") + rec("code", "let a;", 4) + rec("image", "", 5) +
           rec("divider", "", 6) + rec("quote", "q", 7) + rec("paragraph", "", 8) +
           rec("task", "c", 9, "null", "null", "false")},
      // The items that close lists become empty paragraphs; the kinds of the
      // list nodes themselves map to "list".
      {R"({"type":"doc","content":[{"type":"orderedList","content":[
          {"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"one"}]}]},
          {"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"two"}]}]}]}]})",
       rec("list", "one", 0) + rec("paragraph", "", 1) + rec("list", "two", 2) + rec("paragraph", "", 3) +
           rec("paragraph", "", 4)},
      // A table's cells run together into the block the table opened.
      {R"({"type":"doc","content":[{"type":"table","content":[{"type":"tableRow","content":[
          {"type":"tableCell","content":[{"type":"paragraph","content":[{"type":"text","text":"a"}]}]}]}]}]})",
       rec("paragraph", "a", 0) + rec("paragraph", "", 1) + rec("paragraph", "", 2) + rec("paragraph", "", 3)},
  };
  for (const OutlineCase& c : cases) {
    EXPECT_EQ(records(project_document(c.content)), c.expected) << c.content;
  }
}

TEST(ProjectDocument, Bounds) {
  // 4,000 characters, counted as characters, not bytes.
  std::string long_text;
  for (int i = 0; i < 5000; ++i) {
    long_text += "\xC3\xA9";  // é
  }
  // The outer spaces are trimmed before the limit applies, or they would take up part of it.
  auto blocks = project_document("  " + long_text + "  ");
  ASSERT_EQ(blocks.size(), 1u);
  // Each é is two bytes in UTF-8, so 4,000 characters are 8,000 bytes. A limit counted in bytes
  // would keep only half of that.
  EXPECT_EQ(blocks[0].text, long_text.substr(0, 8000));

  std::string many;
  for (int i = 0; i < 2500; ++i) {
    many += "line " + std::to_string(i) + "\n";
  }
  blocks = project_document(many);
  ASSERT_EQ(blocks.size(), kMaxProjectDocumentBlocks);
  EXPECT_EQ(blocks.back().line, 1999);
  EXPECT_EQ(blocks.back().text, "line 1999");
}

}  // namespace
}  // namespace corvane::import_export
