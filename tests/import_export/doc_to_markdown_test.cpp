#include "import_export/doc_to_markdown.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::import_export {
namespace {

json::Value parse_or_die(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : json::Value();
}

struct RenderCase {
  std::string node;  // JSON
  std::string markdown;
};

void expect_renders(const RenderCase& c) {
  EXPECT_EQ(document_node_to_markdown(parse_or_die(c.node), ListContext::none()), c.markdown) << c.node;
}

TEST(MarkdownFromDocument, Blocks) {
  const RenderCase cases[] = {
      {R"({"type":"doc","content":[
          {"type":"heading","attrs":{"level":1},"content":[{"type":"text","text":"Title"}]},
          {"type":"paragraph","content":[{"type":"text","text":"Body"}]},
          {"type":"horizontalRule"}]})",
       "# Title\nBody\n---"},
      // Heading levels: clamped to 1..3; a missing, float, text or
      // out-of-range level counts as 1; an empty heading keeps its space.
      {R"({"type":"heading","attrs":{"level":5},"content":[{"type":"text","text":"x"}]})", "### x"},
      {R"({"type":"heading","attrs":{"level":0},"content":[{"type":"text","text":"x"}]})", "# x"},
      {R"({"type":"heading","attrs":{"level":-4},"content":[{"type":"text","text":"x"}]})", "# x"},
      {R"({"type":"heading","attrs":{"level":2.0},"content":[{"type":"text","text":"x"}]})", "# x"},
      {R"({"type":"heading","attrs":{"level":"2"},"content":[{"type":"text","text":"x"}]})", "# x"},
      {R"({"type":"heading","content":[{"type":"text","text":"x"}]})", "# x"},
      {R"({"type":"heading","attrs":{"level":2}})", "## "},
      // Code blocks: language when it is a string, code from the children's
      // string texts.
      {R"({"type":"codeBlock","attrs":{"language":"js"},
           "content":[{"type":"text","text":"a"},{"type":"text","text":"b"}]})",
       "```js\nab\n```"},
      {R"({"type":"codeBlock"})", "```\n\n```"},
      {R"({"type":"codeBlock","attrs":{"language":7},"content":[{"text":"x"},{"text":5},"y"]})",
       "```\nx\n```"},
      // Quotes: every line of the inner rendering is quoted.
      {R"({"type":"blockquote","content":[{"type":"paragraph","content":[{"type":"text","text":"a"}]},
           {"type":"paragraph","content":[{"type":"text","text":"b"}]}]})",
       "> a\n> b"},
      {R"({"type":"blockquote"})", "> "},
      {R"({"type":"blockquote","content":[{"type":"codeBlock","content":[{"type":"text","text":"x"}]}]})",
       "> ```\n> x\n> ```"},
      // Images, rules, and what renders nothing.
      {R"({"type":"image","attrs":{"src":"media/a.png","alt":"A cat"}})", "![A cat](media/a.png)"},
      {R"({"type":"image","attrs":{"src":1}})", "![]()"},
      {R"({"type":"horizontalRule","content":[{"type":"text","text":"ignored"}]})", "---"},
      {R"(42)", ""},
      {R"(null)", ""},
      {R"([{"type":"text","text":"in an array"}])", ""},
      {R"({"type":"doc","content":[]})", ""},
      // Unknown types and nodes without a string type render their children.
      {R"({"type":"callout","content":[{"type":"paragraph","content":[{"type":"text","text":"a"}]},
           {"type":"paragraph","content":[{"type":"text","text":"b"}]}]})",
       "a\nb"},
      {R"({"type":7,"content":[{"type":"text","text":"a"}]})", "a"},
      {R"({"type":"tableRow","content":[{"type":"text","text":"r"}]})", "r"},
  };
  for (const RenderCase& c : cases) {
    expect_renders(c);
  }
}

TEST(MarkdownFromDocument, Lists) {
  const RenderCase cases[] = {
      {R"({"type":"orderedList","attrs":{"start":3},"content":[
           {"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"a"}]}]},
           {"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"b"}]}]}]})",
       "3. a\n4. b"},
      {R"({"type":"orderedList","content":[{"type":"listItem"},{"type":"listItem"}]})", "1. \n2. "},
      {R"({"type":"orderedList","attrs":{"start":-1},"content":[{"type":"listItem"},{"type":"listItem"}]})",
       "-1. \n0. "},
      // Every child counts for the numbering, items or not.
      {R"({"type":"orderedList","content":[{"type":"paragraph"},{"type":"listItem"}]})", "\n2. "},
      // Numbers past the signed 64-bit range wrap around.
      {R"({"type":"orderedList","attrs":{"start":9223372036854775807},
           "content":[{"type":"listItem"},{"type":"listItem"}]})",
       "9223372036854775807. \n-9223372036854775808. "},
      {R"({"type":"bulletList","content":[{"type":"listItem","content":[{"type":"text","text":"a"}]}]})", "- a"},
      {R"({"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"top"}]}]})",
       "- top"},
      // A nested list continues on the item's own line.
      {R"({"type":"bulletList","content":[{"type":"listItem","content":[
           {"type":"paragraph","content":[{"type":"text","text":"a"}]},
           {"type":"bulletList","content":[
             {"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"b"}]}]},
             {"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"c"}]}]}]}]}]})",
       "- a - b\n- c"},
      // The context reaches direct children only: an item inside an item of an
      // ordered list is a bullet.
      {R"({"type":"orderedList","content":[{"type":"listItem","content":[{"type":"listItem","content":[
           {"type":"text","text":"x"}]}]}]})",
       "1. - x"},
      // Task items: only the boolean true checks; the item text is trimmed.
      {R"({"type":"taskList","content":[
           {"type":"taskItem","attrs":{"checked":true},"content":[{"type":"paragraph","content":[{"type":"text","text":" done "}]}]},
           {"type":"taskItem","attrs":{"checked":"true"},"content":[{"type":"paragraph","content":[{"type":"text","text":"open"}]}]}]})",
       "- [x] done\n- [ ] open"},
      {R"({"type":"orderedList","content":[{"type":"taskItem"}]})", "- [ ] "},
      {R"({"type":"checkboxItem","attrs":{"checked":true},"content":[{"type":"text","text":"c"}]})", "c"},
  };
  for (const RenderCase& c : cases) {
    expect_renders(c);
  }
}

TEST(MarkdownFromDocument, InlineTextAndMarks) {
  const RenderCase inline_cases[] = {
      {R"({"type":"text","text":"x","marks":[{"type":"bold"},{"type":"italic"}]})", "***x***"},
      // Fixed nesting order whatever the order of `marks`; aliases and
      // repeats count once; unknown marks and malformed entries are ignored.
      {R"({"type":"text","text":"x","marks":[{"type":"em"},{"type":"mark"},{"type":"del"},{"type":"u"},
           {"type":"strong"},{"type":"bold"},{"type":"link","attrs":{"href":"h"}},"bold",{"type":1}]})",
       "*==~~__**x**__~~==*"},
      {R"({"type":"text","text":"x","marks":[{"type":"s"},{"type":"underline"},{"type":"highlight"}]})",
       "==~~__x__~~=="},
      {R"({"type":"text","text":"","marks":[{"type":"bold"}]})", "****"},
      {R"({"type":"text","text":"x","marks":{"type":"bold"}})", "x"},
      {R"({"type":"hardBreak","marks":[{"type":"bold"}],"text":"ignored"})", "\n"},
      // Any inline node with a string text renders it; without one, nothing,
      // whatever its marks.
      {R"({"type":"mention","text":"@ana","marks":[{"type":"s"}]})", "~~@ana~~"},
      {R"({"type":"image","attrs":{"src":"s"},"marks":[{"type":"bold"}]})", ""},
      {R"({"text":"untyped"})", "untyped"},
  };
  for (const RenderCase& c : inline_cases) {
    EXPECT_EQ(text_node_to_markdown(parse_or_die(c.node)), c.markdown) << c.node;
  }
  const RenderCase block_cases[] = {
      {R"({"type":"paragraph","content":[{"type":"text","text":"a"},{"type":"hardBreak"},
           {"type":"image","attrs":{"src":"s"},"marks":[{"type":"bold"}]},{"type":"text","text":"b"}]})",
       "a\nb"},
      {R"({"type":"paragraph","content":[{"type":"link","content":[{"type":"text","text":"lost"}]}]})", ""},
      // Met as a block, a hard break is an unknown container.
      {R"({"type":"hardBreak"})", ""},
  };
  for (const RenderCase& c : block_cases) {
    expect_renders(c);
  }
}

TEST(MarkdownFromDocument, Tables) {
  auto cell = [](const std::string& t) {
    return R"({"type":"tableCell","content":[{"type":"paragraph","content":[{"type":"text","text":")" + t +
           R"("}]}]})";
  };
  auto row = [](const std::string& cells) { return R"({"type":"tableRow","content":[)" + cells + "]}"; };
  const RenderCase cases[] = {
      // Rows are not padded to the header's width.
      {R"({"type":"table","content":[)" + row(cell("a") + "," + cell("b")) + "," +
           row(cell("c") + "," + cell("d") + "," + cell("e")) + "]}",
       "| a | b |\n| --- | --- |\n| c | d | e |"},
      // Other children are skipped; a row without cells; nothing is escaped.
      {R"({"type":"table","content":[{"type":"paragraph"},)" + row(cell("x|y")) + "," + row("") + "]}",
       "| x|y |\n| --- |\n|  |"},
      {R"({"type":"table","content":[{"type":"paragraph","content":[{"type":"text","text":"t"}]}]})", ""},
      // A cell gives the inline content of each child: a bare text node
      // directly in the cell gives nothing.
      {R"({"type":"table","content":[{"type":"tableRow","content":[{"type":"tableHeader","content":[
           {"type":"text","text":"lost"},{"type":"paragraph","content":[{"type":"text","text":"p1"}]},
           {"type":"paragraph","content":[{"type":"text","text":"p2","marks":[{"type":"bold"}]}]}]}]}]})",
       "| p1 **p2** |\n| --- |"},
  };
  for (const RenderCase& c : cases) {
    expect_renders(c);
  }
}

TEST(MarkdownFromDocument, WholeDocuments) {
  struct Case {
    std::string content;
    std::optional<std::string> markdown;
  };
  const Case cases[] = {
      {R"({"type":"doc","content":[{"type":"paragraph"}]})", ""},
      {R"({"type":"doc","content":[]})", ""},
      {R"({"content":[{"type":"paragraph","content":[{"type":"text","text":"a"}]},
           {"type":"paragraph","content":[{"type":"text","text":"b"}]}],"type":"doc"})",
       "a\nb"},
      // Trailing blocks that render blank are lost; leading ones stay.
      {R"({"type":"doc","content":[{"type":"paragraph"},{"type":"paragraph","content":[{"type":"text","text":" a"}]},
           {"type":"paragraph"},{"type":"paragraph","content":[{"type":"text","text":"\u3000 "}]}]})",
       "\n a"},
      // Anything but a document proper stays as it is.
      {"{}", std::nullopt},
      {R"([{"type":"doc","content":[]}])", std::nullopt},
      {R"({"type":"Doc","content":[]})", std::nullopt},
      {R"({"type":"doc","content":"x"})", std::nullopt},
      {R"("markdown")", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(document_to_markdown(parse_or_die(c.content)), c.markdown) << c.content;
  }
  const json::Array nodes = parse_or_die(R"([{"type":"listItem"},{"type":"horizontalRule"},3])").as_array();
  EXPECT_EQ(render_document_nodes(nodes), (std::vector<std::string>{"- ", "---", ""}));
}

TEST(MarkdownFromDocument, TreesBuiltDeeperThanTheReaderAllowsRenderPartly) {
  // Only trees built in memory get this deep; past the bound nodes render "".
  json::Value node = json::Object{{"type", "text"}, {"text", "deep"}};
  for (int i = 0; i < kMaxRenderDepth + 10; ++i) {
    node = json::Object{{"type", "blockquote"}, {"content", json::Array{std::move(node)}}};
  }
  const std::string md = document_node_to_markdown(node, ListContext::none());
  EXPECT_EQ(md.find("deep"), std::string::npos);
  EXPECT_TRUE(md.starts_with("> > > "));
}

}  // namespace
}  // namespace corvane::import_export
