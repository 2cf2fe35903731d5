// Document nodes to markdown text.
//
// The rendering is total: every JSON value renders to some text, possibly
// empty, and nothing fails. Structure that markdown cannot carry in the line
// forms that `markdown_to_document` reads (ordered numbers, images, tables,
// marks, heading levels above 3, code languages, hard breaks) is written as
// literal text and comes back as paragraphs or plain characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace corvane::import_export {

// Where a node stands: outside a list, as a child of a `bulletList`, or as a
// child of an `orderedList` with its number. Only a `listItem` looks at it.
struct ListContext {
  enum class Kind { None, Bullet, Ordered };
  Kind kind = Kind::None;
  std::int64_t number = 0;  // for Ordered

  static ListContext none() { return {}; }
  static ListContext bullet() { return {Kind::Bullet, 0}; }
  static ListContext ordered(std::int64_t n) { return {Kind::Ordered, n}; }
};

// Nesting depth past which nodes render as "". Any tree the JSON reader accepts
// is far shallower, so this only bounds trees built in memory.
inline constexpr int kMaxRenderDepth = 2 * json::kMaxDepth;

// The markdown of one node standing in `context`, at nesting `depth` (0 for a
// node of the root's `content`).
std::string document_node_to_markdown(const json::Value& node, ListContext context, int depth = 0);

// One rendering per node, each with no list context at depth 0, in order.
std::vector<std::string> render_document_nodes(const json::Array& nodes);

// The markdown of one inline node: "\n" for a "hardBreak", "" for a node
// without a string `text`, otherwise the text wrapped in the delimiters of its
// marks (also when the text is empty).
std::string text_node_to_markdown(const json::Value& node);

// The inline renderings of the node's `content` children run together; ""
// when it has no `content` array.
std::string inline_content_to_markdown(const json::Value& node);

// The text of one table cell: the inline content of each child, joined with a
// space and trimmed.
std::string table_cell_to_markdown(const json::Value& cell);

// The markdown form of a document proper (see `is_document`): its blocks
// rendered, joined with LF, trailing white space removed. Nothing for any
// other value, which stays as it is.
std::optional<std::string> document_to_markdown(const json::Value& root);

}  // namespace corvane::import_export
