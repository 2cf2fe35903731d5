#include "import_export/markdown_to_doc.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::import_export {
namespace {

// Expected trees are written compactly; the converter builds every object with
// its keys in byte order, so the plain writer must give exactly these texts.
constexpr const char* kEmpty = R"({"content":[{"type":"paragraph"}],"type":"doc"})";

std::string doc(const std::string& blocks) { return R"({"content":[)" + blocks + R"(],"type":"doc"})"; }
std::string text(const std::string& t) { return R"({"text":")" + t + R"(","type":"text"})"; }
std::string para(const std::string& t) { return R"({"content":[)" + text(t) + R"(],"type":"paragraph"})"; }
std::string heading(int level, const std::string& t) {
  return R"({"attrs":{"level":)" + std::to_string(level) + R"(},"content":[)" + text(t) +
         R"(],"type":"heading"})";
}
std::string bullets(std::initializer_list<std::string> items) {
  std::string out = R"({"content":[)";
  const char* sep = "";
  for (const auto& i : items) {
    out += sep + (R"({"content":[)" + para(i) + R"(],"type":"listItem"})");
    sep = ",";
  }
  return out + R"(],"type":"bulletList"})";
}
std::string tasks(std::initializer_list<std::pair<bool, std::string>> items) {
  std::string out = R"({"content":[)";
  const char* sep = "";
  for (const auto& [checked, t] : items) {
    out += sep + (R"({"attrs":{"checked":)" + std::string(checked ? "true" : "false") +
                  R"(},"content":[)" + para(t) + R"(],"type":"taskItem"})");
    sep = ",";
  }
  return out + R"(],"type":"taskList"})";
}
std::string quote(const std::string& t) { return R"({"content":[)" + para(t) + R"(],"type":"blockquote"})"; }
std::string code(const std::string& t) {
  return R"({"content":[)" + (t.empty() ? std::string() : text(t)) + R"(],"type":"codeBlock"})";
}
const std::string kRule = R"({"type":"horizontalRule"})";

TEST(MarkdownToDocument, LineRules) {
  struct Case {
    std::string markdown;
    std::string expected;
  };
  const Case cases[] = {
      // Nothing to read.
      {"", kEmpty},
      {"\n  \n\t\r\n\xC2\xA0\n", kEmpty},
      // Headings start in the first column: 1 to 6 "#" and a space; levels
      // above 3 become 3.
      {"# Title", doc(heading(1, "Title"))},
      {"###   Spaced  ", doc(heading(3, "Spaced"))},
      {"#### Deep", doc(heading(3, "Deep"))},
      {"###### Six", doc(heading(3, "Six"))},
      {"  # Indented", doc(para("# Indented"))},
      {"#Word", doc(para("#Word"))},
      {"####### Seven", doc(para("####### Seven"))},
      {"#\tTab", doc(para("#\\tTab"))},
      {"###", doc(para("###"))},
      {"#", doc(para("#"))},
      // Rules, exact after trimming.
      {"---", doc(kRule)},
      {"  ***  ", doc(kRule)},
      {"----", doc(para("----"))},
      {"___", doc(para("___"))},
      // Quotes need "> " and hold one paragraph.
      {"> said", doc(quote("said"))},
      {"   >   spaced  ", doc(quote("spaced"))},
      {">", doc(para(">"))},
      {">tight", doc(para(">tight"))},
      {"> - [ ] item", doc(quote("- [ ] item"))},
      // Task and bullet items; a marker with nothing after it makes no item.
      {"- [ ] open", doc(tasks({{false, "open"}}))},
      {"  - [x]   done ", doc(tasks({{true, "done"}}))},
      {"- [X] upper", doc(bullets({"[X] upper"}))},
      {"- [ ]", doc(bullets({"[ ]"}))},
      {"- [ ] ", doc(bullets({"[ ]"}))},
      {"- ", doc(para("-"))},
      {"* star", doc(bullets({"star"}))},
      {"-dash", doc(para("-dash"))},
      {"1. first", doc(para("1. first"))},
      // No inline syntax.
      {"**bold** and [link](https://x.example)", doc(para("**bold** and [link](https://x.example)"))},
      // CR LF line ends and Unicode white space at the ends.
      {"# A\r\nb\r\n", doc(heading(1, "A") + "," + para("b"))},
      {"\xE3\x80\x80text\xC2\xA0", doc(para("text"))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::write(markdown_to_document(c.markdown)), c.expected) << c.markdown;
    EXPECT_EQ(json::write(markdown_to_document(c.markdown), {.sort_keys = true}), c.expected);
  }
}

TEST(MarkdownToDocument, CodeFences) {
  struct Case {
    std::string markdown;
    std::string expected;
  };
  const Case cases[] = {
      // Indented fence with an info string: the info is lost, code lines keep
      // their white space, and the blank line before the close goes with the
      // trailing LF characters.
      {"  ```js\n  let a = 1;\n\n```", doc(code("  let a = 1;"))},
      {"```\n```", doc(code(""))},
      {"```\n  \n```", doc(code("  "))},
      {"```\n\nfirst blank\n```", doc(code("\\nfirst blank"))},
      // Never closed: the fence takes the rest of the text.
      {"```\n# not a heading\n- nor an item\n", doc(code("# not a heading\\n- nor an item"))},
      // The closing line may be indented and carry anything after the ticks.
      {"```\na\n   ```  tail\n# After", doc(code("a") + "," + heading(1, "After"))},
      // A fence line is never a heading or an item.
      {"``` # x\ny", doc(code("y"))},
      // CR LF inside the fence: the CR goes with the line break.
      {"```\r\na\r\nb\r\n```\r\n", doc(code("a\\nb"))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::write(markdown_to_document(c.markdown)), c.expected) << c.markdown;
  }
}

TEST(MarkdownToDocument, AdjacentListsOfOneTypeMerge) {
  struct Case {
    std::string markdown;
    std::string expected;
  };
  const Case cases[] = {
      {"- a\n\n- b", doc(bullets({"a", "b"}))},
      {"- a\n* b\n  - c", doc(bullets({"a", "b", "c"}))},
      {"- a\n1. b", doc(bullets({"a"}) + "," + para("1. b"))},
      {"- [ ] a\n- b", doc(tasks({{false, "a"}}) + "," + bullets({"b"}))},
      {"- [ ] a\n\n- [x] b", doc(tasks({{false, "a"}, {true, "b"}}))},
      {"- a\n- [ ] t\n- b", doc(bullets({"a"}) + "," + tasks({{false, "t"}}) + "," + bullets({"b"}))},
      {"- a\ntext\n- b", doc(bullets({"a"}) + "," + para("text") + "," + bullets({"b"}))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::write(markdown_to_document(c.markdown)), c.expected) << c.markdown;
  }
}

}  // namespace
}  // namespace corvane::import_export
