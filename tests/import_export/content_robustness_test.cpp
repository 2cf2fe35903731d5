// Randomized robustness check of the content converters.
//
// Seeded and bounded: a few thousand inputs assembled from pieces of markdown
// syntax, random node trees (well-formed or not) and nesting around the JSON
// reader's bound. Every converter must return (ASan and UBSan watch for
// memory faults and leaks), and reading markdown, writing it, and doing that a
// second time must change nothing the second time.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "common/text.h"
#include "import_export/content_format.h"
#include "import_export/doc_to_markdown.h"
#include "import_export/document_outline.h"
#include "import_export/markdown_to_doc.h"
#include "import_export/project_document.h"

namespace corvane::import_export {
namespace {

using Rng = std::mt19937_64;

constexpr int kMarkdownInputs = 3000;
constexpr int kTreeInputs = 1500;

std::size_t pick(Rng& rng, std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }
bool chance(Rng& rng, int percent) { return static_cast<int>(pick(rng, 100)) < percent; }

template <std::size_t N>
std::string_view pick_of(Rng& rng, const std::string_view (&items)[N]) {
  return items[pick(rng, N)];
}

// ---------------------------------------------------------------- markdown

constexpr std::string_view kIndents[] = {"", "", "", " ", "  ", "    ", "\t", "\xC2\xA0", "\xE3\x80\x80"};
constexpr std::string_view kMarkers[] = {
    "#",     "# ",   "## ",     "### ",  "#### ",   "###### ", "####### ", "#\t",   "#x",   "-",
    "- ",    "* ",   "- [ ] ",  "- [x] ", "- [X] ", "- [ ]",   "* [x] ",   "> ",    ">",    "> - ",
    "```",   "```js", "``` x ", "---",   "***",     "___",     "----",     "1. ",   "| a | b |", "-- "};
constexpr std::string_view kWords[] = {
    "alpha", "beta", "**bold**", "*it*", "~~gone~~", "==hi==", "__u__", "[link](https://x.example)",
    "![img](media/a.png)", "é", "✓", "日本", "#", "-", ">", "```", "[ ]", "|", "{}", "42", "\"q\"", "\\"};
constexpr std::string_view kGaps[] = {" ", " ", "  ", "\t", "\xC2\xA0", ""};

std::string random_byte(Rng& rng) { return std::string(1, static_cast<char>(pick(rng, 256))); }

std::string random_line(Rng& rng) {
  std::string line(pick_of(rng, kIndents));
  if (chance(rng, 60)) {
    line += pick_of(rng, kMarkers);
  }
  const std::size_t words = pick(rng, 6);
  for (std::size_t i = 0; i < words; ++i) {
    line += chance(rng, 3) ? random_byte(rng) : std::string(pick_of(rng, kWords));
    line += pick_of(rng, kGaps);
  }
  return line;
}

// CR appears only as part of a CR LF line end: a lone CR before a line feed
// is a documented case of its own (see KnownNormalisations).
std::string random_markdown(Rng& rng) {
  std::string text;
  const std::size_t lines = pick(rng, 40);
  const bool crlf = chance(rng, 20);
  for (std::size_t i = 0; i < lines; ++i) {
    std::string line = chance(rng, 15) ? std::string() : random_line(rng);
    std::erase(line, '\r');
    std::erase(line, '\n');
    text += line;
    if (i + 1 < lines || chance(rng, 70)) {
      text += crlf ? "\r\n" : "\n";
    }
  }
  return text;
}

// ---------------------------------------------------------------- trees

constexpr std::string_view kTypes[] = {
    "doc",      "paragraph", "heading",    "bulletList",     "orderedList", "listItem", "taskList",
    "taskItem", "checkboxItem", "blockquote", "codeBlock",   "horizontalRule", "image", "table",
    "tableRow", "tableCell", "text",       "text",           "text",        "hardBreak", "mention", ""};
constexpr std::string_view kMarkNames[] = {"bold", "strong", "italic", "em", "underline", "u", "strike",
                                           "s",    "del",    "highlight", "mark", "link", "Bold"};
constexpr std::string_view kAttrKeys[] = {"level", "start", "checked", "language", "src", "alt"};

json::Value random_scalar(Rng& rng) {
  switch (pick(rng, 9)) {
    case 0: return json::Value();
    case 1: return json::Value(chance(rng, 50));
    case 2: return json::Value(static_cast<std::int64_t>(pick(rng, 20)) - 5);
    case 3: return json::Value(INT64_MAX);
    case 4: return json::Value(std::uint64_t{18446744073709551615u});
    case 5: return json::Value(2.5);
    case 6: return json::Value(INT64_MIN);
    default: return json::Value(std::string(pick_of(rng, kWords)));
  }
}

json::Value random_tree(Rng& rng, int depth) {
  if (depth <= 0 || chance(rng, 8)) {
    return random_scalar(rng);
  }
  json::Object node;
  if (chance(rng, 92)) {
    node.push_back("type", chance(rng, 97) ? json::Value(pick_of(rng, kTypes)) : random_scalar(rng));
  }
  if (chance(rng, 40)) {
    json::Object attrs;
    const std::size_t n = pick(rng, 3) + 1;
    for (std::size_t i = 0; i < n; ++i) {
      attrs.push_back(std::string(pick_of(rng, kAttrKeys)), random_scalar(rng));
    }
    node.push_back("attrs", chance(rng, 95) ? json::Value(std::move(attrs)) : random_scalar(rng));
  }
  if (chance(rng, 45)) {
    node.push_back("text", chance(rng, 90) ? json::Value(random_line(rng)) : random_scalar(rng));
  }
  if (chance(rng, 25)) {
    json::Array marks;
    const std::size_t n = pick(rng, 4);
    for (std::size_t i = 0; i < n; ++i) {
      marks.push_back(chance(rng, 90) ? json::Value(json::Object{{"type", json::Value(pick_of(rng, kMarkNames))}})
                                      : random_scalar(rng));
    }
    node.push_back("marks", json::Value(std::move(marks)));
  }
  if (chance(rng, 60)) {
    json::Array children;
    const std::size_t n = pick(rng, 5);
    for (std::size_t i = 0; i < n; ++i) {
      children.push_back(random_tree(rng, depth - 1));
    }
    node.push_back("content", chance(rng, 95) ? json::Value(std::move(children)) : random_tree(rng, depth - 1));
  }
  return json::Value(std::move(node));
}

// ---------------------------------------------------------------- checks

bool is_code_with_cr(const json::Value& block) {
  if (node_type(block) != node::kCodeBlock) {
    return false;
  }
  for (const json::Value& t : *node_children(block)) {
    if (node_text(t)->find('\r') != std::string::npos) {
      return true;
    }
  }
  return false;
}

// A paragraph that came from an indented line and, standing in the first
// column, reads as a heading that is not written the way headings are
// written: a level above 3, or more white space after the number signs.
bool is_unsettled_heading_paragraph(const json::Value& block) {
  if (node_type(block) != node::kParagraph || node_children(block) == nullptr) {
    return false;
  }
  const std::string& t = *node_text(node_children(block)->front());
  const std::size_t n = std::min(t.find_first_not_of('#'), t.size());
  if (n < 1 || n > 6 || n == t.size() || t[n] != ' ') {
    return false;
  }
  return n > 3 || t.substr(n + 1) != common::trim(t.substr(n + 1));
}

// A bullet item whose text starts with a checkbox followed by more white
// space: written after "- " it reads as a task item, whose text is trimmed.
bool is_unsettled_checkbox_bullet(const json::Value& block) {
  if (node_type(block) != node::kBulletList) {
    return false;
  }
  for (const json::Value& item : *node_children(block)) {
    const std::string& t = *node_text(node_children(node_children(item)->front())->front());
    if ((t.starts_with("[ ] ") || t.starts_with("[x] ")) && t.substr(4) != common::trim(t.substr(4))) {
      return true;
    }
  }
  return false;
}

// The cases in which the second round trip still changes the text (see
// KnownNormalisations); the third then changes nothing.
bool needs_third_round(const json::Value& doc) {
  for (const json::Value& block : *node_children(doc)) {
    if (is_code_with_cr(block) || is_unsettled_heading_paragraph(block) || is_unsettled_checkbox_bullet(block)) {
      return true;
    }
  }
  return false;
}

std::string round_trip(std::string_view markdown) {
  return document_to_markdown(markdown_to_document(markdown)).value_or("<not a document>");
}

void check_blocks(std::string_view content) {
  static const std::vector<std::string_view> kKinds = {"heading", "task",  "list",  "quote",
                                                       "code",    "divider", "image", "paragraph"};
  const auto blocks = project_document(content);
  ASSERT_LE(blocks.size(), kMaxProjectDocumentBlocks);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto& b = blocks[i];
    ASSERT_NE(std::find(kKinds.begin(), kKinds.end(), b.kind), kKinds.end()) << b.kind;
    ASSERT_EQ(b.line, static_cast<std::int64_t>(i));
    // Trimmed, then cut to 4,000 characters (which may end in white space).
    ASSERT_EQ(b.text, common::trim_start(b.text));
    ASSERT_LE(b.text.size(), 4 * kMaxProjectDocumentTextChars);
    if (b.level) {
      ASSERT_GE(*b.level, 1);
      ASSERT_LE(*b.level, 6);
    }
  }
}

// Markdown read, written, and read and written again: the second round
// changes nothing, except in the cases above where the third does.
void expect_settled(const std::string& md1) {
  const json::Value doc1 = markdown_to_document(md1);
  const std::string md2 = document_to_markdown(doc1).value();
  const std::string md3 = round_trip(md2);
  if (needs_third_round(doc1)) {
    ASSERT_EQ(round_trip(md3), md3);
  } else {
    ASSERT_EQ(md3, md2);
  }
}

void check_markdown(const std::string& md) {
  const json::Value doc = markdown_to_document(md);
  ASSERT_TRUE(is_document(doc));
  ASSERT_FALSE(node_children(doc)->empty());
  // What the import stores reads back as the same tree.
  if (common::is_valid_utf8(md)) {
    const auto reread = json::parse(json::write(doc, {.sort_keys = true}));
    ASSERT_TRUE(reread.has_value());
    ASSERT_EQ(*reread, doc);
  }
  ASSERT_NO_FATAL_FAILURE(expect_settled(md));
  const auto outline = document_outline(md);
  if (read_content(md).form == ContentForm::Markdown) {
    ASSERT_EQ(outline.size(), split_lines(md).size());
  }
  check_blocks(md);
  check_blocks(document_to_markdown(doc).value());
}

void check_tree(const json::Value& tree) {
  // Rendered markdown settles like any other markdown.
  ASSERT_NO_FATAL_FAILURE(expect_settled(document_node_to_markdown(tree, ListContext::none())));
  OutlineItem current;
  std::vector<OutlineItem> direct;
  collect_document_outline(tree, current, direct);
  // Written out, the tree is a document unless a string in it is not UTF-8,
  // which the reader refuses.
  const std::string text = json::write(tree);
  const ReadContent read = read_content(text);
  ASSERT_EQ(read.form, common::is_valid_utf8(text) ? ContentForm::Document : ContentForm::Markdown);
  const auto outline = document_outline(text);
  if (read.form == ContentForm::Document) {
    ASSERT_EQ(outline.size(), direct.size() + (current.text.empty() ? 0 : 1));
  }
  check_blocks(text);
}

TEST(ContentRobustness, RandomMarkdown) {
  Rng rng(20240314);
  for (int i = 0; i < kMarkdownInputs; ++i) {
    const std::string md = random_markdown(rng);
    SCOPED_TRACE(json::quote(md));
    ASSERT_NO_FATAL_FAILURE(check_markdown(md));
  }
}

TEST(ContentRobustness, RandomTrees) {
  Rng rng(77);
  for (int i = 0; i < kTreeInputs; ++i) {
    const json::Value tree = random_tree(rng, static_cast<int>(pick(rng, 8)) + 1);
    SCOPED_TRACE(json::write(tree));
    ASSERT_NO_FATAL_FAILURE(check_tree(tree));
    // The same tree's text, cut short or garbled, is markdown to every reader.
    std::string text = json::write(tree);
    if (text.size() > 1) {
      text.resize(pick(rng, text.size()));
      ASSERT_NO_FATAL_FAILURE(check_markdown(text));
    }
  }
}

TEST(ContentRobustness, NestingAroundTheReaderBound) {
  // Node nesting alternates object and array, so a tree of n nodes is 2n - 1
  // JSON levels deep; these straddle the reader's 127 levels.
  for (int nodes : {62, 63, 64, 65, 200}) {
    for (std::string_view type : {"blockquote", "bulletList", "listItem", "table", "orderedList", "x"}) {
      std::string text;
      for (int i = 0; i < nodes - 1; ++i) {
        text += R"({"type":")" + std::string(type) + R"(","attrs":{"level":2,"start":-3},"content":[)";
      }
      text += R"({"type":"text","text":"leaf"})";
      for (int i = 0; i < nodes - 1; ++i) {
        text += "]}";
      }
      SCOPED_TRACE(std::to_string(nodes) + " " + std::string(type));
      const ReadContent read = read_content(text);
      const bool document = 2 * nodes - 1 <= 127;
      ASSERT_EQ(read.form, document ? ContentForm::Document : ContentForm::Markdown);
      const auto outline = document_outline(text);
      if (document) {
        ASSERT_NO_FATAL_FAILURE(check_tree(read.document));
        ASSERT_FALSE(outline.empty());
      } else {
        ASSERT_EQ(outline.size(), 1u);
        ASSERT_EQ(outline[0].text, text);
        ASSERT_NO_FATAL_FAILURE(check_markdown(text));
      }
    }
  }
}

TEST(ContentRobustness, KnownNormalisations) {
  // Reading markdown and writing it back normalises it, and the second time
  // changes nothing; indented headings, bullet items that begin with a
  // checkbox and CRs inside code need one more round.
  struct Case {
    std::string md1, md2, md3;
  };
  const Case cases[] = {
      {"* a\n\n***\n```js\nx\n```", "- a\n---\n```\nx\n```", "- a\n---\n```\nx\n```"},
      // An indented heading is a paragraph; written in the first column it is
      // a heading, whose level then drops to 3 and whose text is trimmed.
      {"  #### Deep", "#### Deep", "### Deep"},
      {"\t##   Spaced", "##   Spaced", "## Spaced"},
      // Written after "- ", a checkbox at the start of a bullet item's text
      // makes a task item.
      {"* [ ]   x", "- [ ]   x", "- [ ] x"},
      // A CR that is not part of a line end stays in code; written back it is.
      {"```\nfoo\r\r\nbar\n```", "```\nfoo\r\nbar\n```", "```\nfoo\nbar\n```"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(round_trip(c.md1), c.md2) << c.md1;
    EXPECT_EQ(round_trip(c.md2), c.md3) << c.md1;
    EXPECT_EQ(round_trip(c.md3), c.md3) << c.md1;
  }
}

}  // namespace
}  // namespace corvane::import_export
