/*
 * Renders a JSON document tree to markdown text by recursive descent. document_to_markdown checks
 * the root, renders its top-level blocks through document_node_to_markdown and joins them with LF.
 * That function picks a helper by node type; helpers for nodes that hold blocks call back into it
 * one level deeper, while paragraphs, headings and table cells end in the inline functions, which
 * do not recurse. Lists hand a ListContext down so that an item knows its marker. No state is kept
 * between calls.
 */
#include "import_export/doc_to_markdown.h"

#include <algorithm>
#include <string_view>

#include "common/text.h"
#include "import_export/content_format.h"

namespace corvane::import_export {
namespace {

using common::trim;

constexpr std::int64_t kMaxHeadingLevel = 3;
constexpr std::string_view kFence = "```";
// Size of the flag array in text_node_to_markdown, which is indexed by the numeric value of a
// Mark. It must stay above the largest value canonical_mark can return, so a new mark needs a
// larger count as well as an entry in kWrapOrder.
constexpr std::size_t kMarkCount = 5;

// Lets children_of return a reference even when a node has no child array; it has to outlive such
// references, hence the namespace scope.
const json::Array kNoChildren;

const json::Array& children_of(const json::Value& node) {
  const json::Array* children = node_children(node);
  return children != nullptr ? *children : kNoChildren;
}

// Empty parts keep their separators: "a", "" and "b" joined with LF leave an empty line in the
// middle.
std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      out.append(sep);
    }
    out.append(parts[i]);
  }
  return out;
}

// Each child rendered in the context that `context_of(i)` gives, joined with LF.
template <typename ContextOf>
std::string render_children(const json::Value& node, int depth, ContextOf context_of) {
  const json::Array& children = children_of(node);
  std::string out;
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (i > 0) {
      out.push_back('\n');
    }
    // The added level is what lets the depth check in document_node_to_markdown end the recursion.
    // A child that renders as "" still takes up a line.
    out.append(document_node_to_markdown(children[i], context_of(i), depth + 1));
  }
  return out;
}

std::string render_children_plain(const json::Value& node, int depth) {
  return render_children(node, depth, [](std::size_t) { return ListContext::none(); });
}

// The text of a list or task item: its children joined with one space and
// trimmed, so a nested list continues on the item's own line.
std::string item_text(const json::Value& item, int depth) {
  std::string out;
  const json::Array& children = children_of(item);
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (i > 0) {
      out.push_back(' ');
    }
    // A nested list sets the context of its own items, so none is passed here. An item holding the
    // paragraph "a" and a bullet list with "b" becomes "- a - b".
    out.append(document_node_to_markdown(children[i], ListContext::none(), depth + 1));
  }
  return std::string(trim(out));
}

std::string heading(const json::Value& node) {
  // Without a usable level the heading gets 1. The clamp turns 0 into "#" and 5 into "###", and it
  // keeps a negative level from becoming a huge count in the cast below.
  const std::int64_t level = std::clamp<std::int64_t>(int_attr(node, "level").value_or(1), 1, kMaxHeadingLevel);
  std::string out(static_cast<std::size_t>(level), '#');
  out.push_back(' ');
  out.append(inline_content_to_markdown(node));
  return out;
}

std::string ordered_list(const json::Value& node, int depth) {
  const std::int64_t start = int_attr(node, "start").value_or(1);
  // Numbers past the signed 64-bit range wrap around instead of overflowing.
  return render_children(node, depth, [start](std::size_t i) {
    // The index counts each child, whatever its type: with start 5 the third child gets 7, even if
    // the second is no list item and shows no number.
    return ListContext::ordered(static_cast<std::int64_t>(static_cast<std::uint64_t>(start) + i));
  });
}

std::string list_item(const json::Value& node, ListContext context, int depth) {
  // A list item outside any list has kind None and gets the bullet marker too.
  std::string out = context.kind == ListContext::Kind::Ordered
                        ? std::to_string(context.number) + ". "
                        : std::string("- ");
  out.append(item_text(node, depth));
  return out;
}

std::string task_item(const json::Value& node, int depth) {
  // Comparing the optional with true makes a missing attribute count as unchecked.
  std::string out = bool_attr(node, "checked") == true ? "- [x] " : "- [ ] ";
  out.append(item_text(node, depth));
  return out;
}

std::string blockquote(const json::Value& node, int depth) {
  const std::string inner = render_children_plain(node, depth);
  std::string out = "> ";
  // The prefix is repeated after each LF because inner may span many lines; an empty line inside
  // becomes "> ", and a nested quote, already prefixed, becomes "> > ".
  for (char c : inner) {
    out.push_back(c);
    if (c == '\n') {
      out.append("> ");
    }
  }
  return out;
}

std::string code_block(const json::Value& node) {
  const std::string* language = string_attr(node, "language");
  std::string out(kFence);
  if (language != nullptr) {
    out.append(*language);
  }
  out.push_back('\n');
  // The text is copied without its mark delimiters, which would otherwise become part of the code.
  // Children without text are skipped, and a block with no text at all has one empty line between
  // its fences.
  for (const json::Value& child : children_of(node)) {
    if (const std::string* text = node_text(child)) {
      out.append(*text);
    }
  }
  out.push_back('\n');
  out.append(kFence);
  return out;
}

std::string image(const json::Value& node) {
  const std::string* alt = string_attr(node, "alt");
  const std::string* src = string_attr(node, "src");
  std::string out = "![";
  // A missing attribute leaves its place empty, so an image with neither gives "![]()".
  out.append(alt != nullptr ? *alt : "");
  out.append("](");
  out.append(src != nullptr ? *src : "");
  out.push_back(')');
  return out;
}

std::string table_row(const json::Value& row) {
  std::vector<std::string> cells;
  for (const json::Value& cell : children_of(row)) {
    cells.push_back(table_cell_to_markdown(cell));
  }
  return "| " + join(cells, " | ") + " |";
}

// Nothing in a cell is escaped and rows are not padded to the header's width.
std::string table(const json::Value& node) {
  std::vector<std::string> lines;
  for (const json::Value& row : children_of(node)) {
    if (node_type(row) != node::kTableRow) {
      continue;
    }
    lines.push_back(table_row(row));
    // The size is 1 only right after the first row, since the rule line added here makes it 2.
    // That first row serves as the header whatever its cells are, and a header of two cells gives
    // "| --- | --- |".
    if (lines.size() == 1) {
      const std::vector<std::string> rules(children_of(row).size(), "---");
      lines.push_back("| " + join(rules, " | ") + " |");
    }
  }
  return join(lines, "\n");
}

}  // namespace

std::string document_node_to_markdown(const json::Value& node, ListContext context, int depth) {
  // Bounds the call stack. Only the node that is too deep is dropped; its ancestors and their
  // other children still render.
  if (depth > kMaxRenderDepth) {
    return "";
  }
  const std::string_view type = node_type(node).value_or("");
  if (type == node::kText) {
    return text_node_to_markdown(node);
  }
  if (type == node::kParagraph) {
    return inline_content_to_markdown(node);
  }
  if (type == node::kHeading) {
    return heading(node);
  }
  if (type == node::kBulletList) {
    return render_children(node, depth, [](std::size_t) { return ListContext::bullet(); });
  }
  if (type == node::kOrderedList) {
    return ordered_list(node, depth);
  }
  if (type == node::kListItem) {
    return list_item(node, context, depth);
  }
  if (type == node::kTaskItem) {
    return task_item(node, depth);
  }
  if (type == node::kBlockquote) {
    return blockquote(node, depth);
  }
  if (type == node::kCodeBlock) {
    return code_block(node);
  }
  if (type == node::kHorizontalRule) {
    return "---";
  }
  if (type == node::kImage) {
    return image(node);
  }
  if (type == node::kTable) {
    return table(node);
  }
  // "doc", "taskList", unknown types, nodes without a string type and values
  // that are no object at all: the children, each outside any list.
  return render_children_plain(node, depth);
}

std::vector<std::string> render_document_nodes(const json::Array& nodes) {
  std::vector<std::string> out;
  out.reserve(nodes.size());
  for (const json::Value& n : nodes) {
    out.push_back(document_node_to_markdown(n, ListContext::none(), 0));
  }
  return out;
}

std::string text_node_to_markdown(const json::Value& node) {
  if (node_type(node) == node::kHardBreak) {
    return "\n";
  }
  const std::string* text = node_text(node);
  if (text == nullptr) {
    // An inline image or any other node without text: no delimiters either.
    return "";
  }
  // Flags make a mark that is listed twice wrap the text once, and names that canonical_mark does
  // not know are ignored.
  bool present[kMarkCount] = {};
  if (const json::Value* marks = node.find("marks"); marks != nullptr && marks->is_array()) {
    for (const json::Value& mark : marks->as_array()) {
      if (auto name = node_type(mark)) {
        if (auto m = canonical_mark(*name)) {
          present[static_cast<int>(*m)] = true;
        }
      }
    }
  }
  // Delimiters from the inside out, whatever the order of `marks`.
  static constexpr std::pair<Mark, std::string_view> kWrapOrder[] = {
      {Mark::Bold, "**"},      {Mark::Underline, "__"}, {Mark::Strike, "~~"},
      {Mark::Highlight, "=="}, {Mark::Italic, "*"},
  };
  std::string out = *text;
  // Each pass wraps the result of the one before: "x" with bold and strike becomes "~~**x**~~",
  // and with bold and italic "***x***".
  for (const auto& [mark, delimiter] : kWrapOrder) {
    if (present[static_cast<int>(mark)]) {
      std::string wrapped;
      wrapped.reserve(out.size() + 2 * delimiter.size());
      wrapped.append(delimiter).append(out).append(delimiter);
      out = std::move(wrapped);
    }
  }
  return out;
}

std::string inline_content_to_markdown(const json::Value& node) {
  std::string out;
  for (const json::Value& child : children_of(node)) {
    out.append(text_node_to_markdown(child));
  }
  return out;
}

std::string table_cell_to_markdown(const json::Value& cell) {
  std::vector<std::string> parts;
  for (const json::Value& child : children_of(cell)) {
    // Text is looked for one level below each child of the cell, as in cell, paragraph, text. A
    // child without inline text adds an empty part, and the trim removes the spaces this leaves at
    // the ends.
    parts.push_back(inline_content_to_markdown(child));
  }
  return std::string(trim(join(parts, " ")));
}

std::optional<std::string> document_to_markdown(const json::Value& root) {
  // This check has to come first, because the pointer from node_children is dereferenced below
  // without a test of its own.
  if (!is_document(root)) {
    return std::nullopt;
  }
  std::string out = join(render_document_nodes(*node_children(root)), "\n");
  // Only the length of the trimmed view is used, so the string is shortened in place. This also
  // drops the line breaks left by empty blocks at the end.
  out.resize(common::trim_end(out).size());
  return out;
}

}  // namespace corvane::import_export
