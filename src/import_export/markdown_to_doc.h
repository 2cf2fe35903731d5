// Markdown text to a document tree.
#pragma once

#include <string_view>

#include "common/json.h"

namespace corvane::import_export {

// Reads markdown text into the root node of a document: an object whose `type`
// is "doc" and whose `content` holds the blocks.
//
// The reader is line based and knows a small subset: code fences, headings
// (levels above 3 become 3), rules ("---", "***"), quotes ("> "), task items
// ("- [ ] ", "- [x] "), bullet items ("- ", "* ") and paragraphs. Every other
// line, and every inline syntax, stays literal paragraph text. Blank lines are
// dropped; adjacent bullet items, and adjacent task items, merge into one list.
// A text without blocks gives a document with one empty paragraph.
//
// Every object of the tree is built with its keys in ascending byte order, so
// the tree writes the same with or without sorted keys. Text nodes never carry
// marks. Never fails; the text need not be valid UTF-8 (its bytes are copied).
json::Value markdown_to_document(std::string_view text);

}  // namespace corvane::import_export
