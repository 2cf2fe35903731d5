// The outline of object content: a flat list of blocks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace corvane::import_export {

// One block of content. For the document form `kind` is the type of the node
// that opened the block (empty for text outside any block), `text` the `text`
// strings of its nodes run together, and `level` and `checked` the integer and
// boolean attributes of the opening node. For the markdown form every line is
// one item with an empty `kind` and the line, untrimmed, as `text`.
struct OutlineItem {
  std::string kind;
  std::string text;
  std::optional<std::int64_t> level;
  std::optional<bool> checked;

  bool operator==(const OutlineItem&) const = default;
};

// The outline of a content text in either form (the form rule of
// content_format.h). Items come in the order they are completed; for markdown
// item i is line i. Never fails: the empty text, "{}" and JSON scalars give an
// empty list.
std::vector<OutlineItem> document_outline(std::string_view content);

// The walk behind `document_outline` for the document form: visits `value`
// with `current` as the item being built, appending completed items to `out`.
// Nesting past `kMaxOutlineDepth` is not visited (the JSON reader never
// produces such trees). The caller decides what to do with `current` after the
// walk; `document_outline` keeps it when its text is not empty.
void collect_document_outline(const json::Value& value, OutlineItem& current,
                              std::vector<OutlineItem>& out, int depth = 0);

inline constexpr int kMaxOutlineDepth = 2 * json::kMaxDepth;

}  // namespace corvane::import_export
