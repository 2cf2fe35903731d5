/*
 * Turns the outline of a content text into flat blocks, one per item up to the cap. The item's
 * node type picks the kind first; an item that comes out as a paragraph with text is then read
 * again as a markdown line, which may replace its kind, text and other fields. Cutting the text
 * and clamping the level come last, so both limits hold whichever reading set the values. No state
 * passes from one item to the next.
 */
#include "import_export/project_document.h"

#include <algorithm>
#include <utility>

#include <unicode/utf8.h>

#include "common/text.h"
#include "import_export/content_format.h"
#include "import_export/document_outline.h"

namespace corvane::import_export {
namespace {

using common::trim;

// The first `max_chars` characters of `text`. A character is a Unicode scalar
// value; an ill-formed sequence counts as one character.
std::string_view take_chars(std::string_view text, std::size_t max_chars) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t pos = 0;
  // The window is never empty, so each step moves at least one byte and the loop ends. The cut
  // falls between characters: two characters of "aéb" are 3 bytes.
  for (std::size_t n = 0; n < max_chars && pos < text.size(); ++n) {
    // ICU indexes in 32 bits: decode within a window of one sequence's length.
    const auto window = static_cast<std::int32_t>(std::min<std::size_t>(4, text.size() - pos));
    std::int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(bytes + pos, i, window, c);
    pos += static_cast<std::size_t>(i);
  }
  return text.substr(0, pos);
}

constexpr std::int64_t kMinLevel = 1;
constexpr std::int64_t kMaxLevel = 6;
constexpr std::string_view kFence = "```";

// A node type without a case here becomes "paragraph", which also makes the item eligible for the
// markdown line reading.
std::string_view block_kind(std::string_view outline_kind) {
  if (outline_kind == node::kHeading) {
    return "heading";
  }
  if (outline_kind == node::kTaskItem || outline_kind == node::kCheckboxItem) {
    return "task";
  }
  if (outline_kind == node::kListItem || outline_kind == node::kBulletList || outline_kind == node::kOrderedList) {
    return "list";
  }
  if (outline_kind == node::kBlockquote) {
    return "quote";
  }
  if (outline_kind == node::kCodeBlock) {
    return "code";
  }
  if (outline_kind == node::kHorizontalRule) {
    return "divider";
  }
  if (outline_kind == node::kImage) {
    return "image";
  }
  return "paragraph";
}

// Reads a non-empty trimmed paragraph text as one markdown line. The rules are
// tried in order; the length checks count bytes.
void read_markdown_line(ProjectDocumentBlock& block, std::string_view t) {
  std::size_t hashes = 0;
  while (hashes < t.size() && t[hashes] == '#') {
    ++hashes;
  }
  // "## Plan" gives level 2 and "Plan". Seven marks, or marks without a space after them, fall
  // through and stay a paragraph.
  if (hashes >= 1 && hashes <= static_cast<std::size_t>(kMaxLevel) && hashes < t.size() &&
      t[hashes] == ' ') {
    block.kind = "heading";
    block.level = static_cast<std::int64_t>(hashes);
    block.text = trim(t.substr(hashes + 1));
    return;
  }
  // Six bytes are the length of the marker itself, which keeps t[3] and the substr calls in range.
  // "- [x] Pay" gives checked and "Pay"; a trimmed "- [ ]" has only five bytes and is read as a
  // list item with text "[ ]".
  if (t.size() >= 6) {
    for (std::string_view bullet : {"- [", "* ["}) {
      if (t.starts_with(bullet) && t.substr(4, 2) == "] " &&
          (t[3] == ' ' || t[3] == 'x' || t[3] == 'X')) {
        block.kind = "task";
        block.checked = t[3] != ' ';
        block.text = trim(t.substr(6));
        return;
      }
    }
  }
  if (t.size() == 1) {
    return;
  }
  if (t.starts_with("- ") || t.starts_with("* ")) {
    block.kind = "list";
    block.text = trim(t.substr(2));
    return;
  }
  if (t.starts_with("> ")) {
    block.kind = "quote";
    block.text = trim(t.substr(2));
    return;
  }
  // Together with the one-byte return above, this reserves the dash test at the end for three or
  // more: "--" stays a paragraph, "---" becomes a divider.
  if (t.size() == 2) {
    return;
  }
  if (t.starts_with(kFence)) {
    // "```cpp" gives language "cpp" and empty text; a bare fence leaves the language absent
    // instead of empty.
    block.kind = "code";
    const std::string_view language = trim(t.substr(kFence.size()));
    if (!language.empty()) {
      block.language = std::string(language);
    }
    block.text.clear();
    return;
  }
  if (std::all_of(t.begin(), t.end(), [](char c) { return c == '-'; })) {
    block.kind = "divider";
    block.text.clear();
  }
}

}  // namespace

std::vector<ProjectDocumentBlock> project_document(std::string_view content) {
  const std::vector<OutlineItem> outline = document_outline(content);
  std::vector<ProjectDocumentBlock> blocks;
  blocks.reserve(std::min(outline.size(), kMaxProjectDocumentBlocks));
  for (std::size_t i = 0; i < outline.size() && blocks.size() < kMaxProjectDocumentBlocks; ++i) {
    const OutlineItem& item = outline[i];
    ProjectDocumentBlock block;
    block.kind = block_kind(item.kind);
    block.text = trim(item.text);
    block.level = item.level;
    block.checked = item.checked;
    block.line = static_cast<std::int64_t>(i);
    if (block.kind == "paragraph" && !block.text.empty()) {
      // The reader assigns block.text from views into its argument, so it needs a separate copy;
      // views into block.text itself would refer to the string being overwritten.
      const std::string trimmed = block.text;
      read_markdown_line(block, trimmed);
    }
    // take_chars returns a prefix, so its byte length is enough to shorten the text in place.
    block.text.resize(take_chars(block.text, kMaxProjectDocumentTextChars).size());
    if (block.level) {
      // Outline levels are copied unchecked above, so 0 becomes 1 and 9 becomes 6 here.
      block.level = std::clamp(*block.level, kMinLevel, kMaxLevel);
    }
    blocks.push_back(std::move(block));
  }
  return blocks;
}

json::Value to_json(const ProjectDocumentBlock& block) {
  json::Object o;
  o.push_back("kind", json::Value(block.kind));
  o.push_back("text", json::Value(block.text));
  o.push_back("level", block.level ? json::Value(*block.level) : json::Value());
  o.push_back("language", block.language ? json::Value(*block.language) : json::Value());
  o.push_back("checked", block.checked ? json::Value(*block.checked) : json::Value());
  o.push_back("line", json::Value(block.line));
  return json::Value(std::move(o));
}

}  // namespace corvane::import_export
