// Object content as a flat list of typed blocks, for showing, summarising or
// exporting a project's document without parsing either content form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace corvane::import_export {

// Bounds of the answer.
inline constexpr std::size_t kMaxProjectDocumentBlocks = 2000;
inline constexpr std::size_t kMaxProjectDocumentTextChars = 4000;

// One block. `kind` is one of "heading", "task", "list", "quote", "code",
// "divider", "image", "paragraph". `text` is trimmed and at most 4,000
// characters. `level` is 1 to 6 when present. `language` is the info text of
// a markdown fence line. `line` is the position of the block's outline item
// (for markdown content, its 0-based line number).
struct ProjectDocumentBlock {
  std::string kind;
  std::string text;
  std::optional<std::int64_t> level;
  std::optional<std::string> language;
  std::optional<bool> checked;
  std::int64_t line = 0;

  bool operator==(const ProjectDocumentBlock&) const = default;
};

// The blocks of a content text in either form: one block per outline item, at
// most `kMaxProjectDocumentBlocks`. Items without a block type of their own
// (markdown lines among them) are read by markdown line syntax. Never fails.
std::vector<ProjectDocumentBlock> project_document(std::string_view content);

// The block as its JSON record, keys in the order kind, text, level, language,
// checked, line; absent values are null.
json::Value to_json(const ProjectDocumentBlock& block);

}  // namespace corvane::import_export
