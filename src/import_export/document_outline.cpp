#include "import_export/document_outline.h"

#include <utility>

#include "import_export/content_format.h"

namespace corvane::import_export {
namespace {

// Nodes that open a block even while another block is open.
bool always_opens(std::string_view type) {
  return type == node::kHeading || type == node::kTaskItem || type == node::kCheckboxItem;
}

bool is_block(std::string_view type) {
  return !type.empty() && type != node::kDoc && type != node::kText;
}

}  // namespace

void collect_document_outline(const json::Value& value, OutlineItem& current,
                              std::vector<OutlineItem>& out, int depth) {
  if (depth > kMaxOutlineDepth) {
    return;
  }
  if (value.is_array()) {
    for (const json::Value& element : value.as_array()) {
      collect_document_outline(element, current, out, depth + 1);
    }
    return;
  }
  if (!value.is_object()) {
    return;
  }
  const std::string_view type = node_type(value).value_or("");
  const bool block = is_block(type);
  // A nested block inside an open one adds its text to that block; opening
  // keeps the text gathered so far and the attributes the node does not set.
  if (block && (always_opens(type) || current.kind.empty())) {
    current.kind = std::string(type);
    if (auto level = int_attr(value, "level")) {
      current.level = level;
    }
    if (auto checked = bool_attr(value, "checked")) {
      current.checked = checked;
    }
  }
  if (const std::string* text = node_text(value)) {
    current.text.append(*text);
  }
  if (const json::Value* content = value.find("content")) {
    collect_document_outline(*content, current, out, depth + 1);
  }
  if (block) {
    out.push_back(std::exchange(current, OutlineItem{}));
  }
}

std::vector<OutlineItem> document_outline(std::string_view content) {
  std::vector<OutlineItem> out;
  ReadContent read = read_content(content);
  if (read.form == ContentForm::Markdown) {
    for (std::string_view line : split_lines(content)) {
      out.push_back(OutlineItem{.kind = "", .text = std::string(line), .level = {}, .checked = {}});
    }
    return out;
  }
  OutlineItem current;
  collect_document_outline(read.document, current, out);
  if (!current.text.empty()) {
    out.push_back(std::move(current));
  }
  return out;
}

}  // namespace corvane::import_export
