#include "import_export/markdown_to_doc.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/text.h"
#include "import_export/content_format.h"

namespace corvane::import_export {
namespace {

using common::trim;
using common::trim_end;
using common::trim_start;

constexpr std::string_view kFence = "```";
constexpr int kMaxHeadingMarks = 6;
constexpr std::int64_t kMaxHeadingLevel = 3;

// Builders. Members are pushed in byte order of their keys: attrs, content,
// text, type.

// An array of one value. (An initializer list would copy the value, and with
// it the text.)
json::Array one(json::Value v) {
  json::Array a;
  a.push_back(std::move(v));
  return a;
}

json::Value text_node(std::string_view text) {
  json::Object o;
  o.push_back("text", json::Value(text));
  o.push_back("type", json::Value(node::kText));
  return json::Value(std::move(o));
}

json::Value paragraph(std::string_view text) {
  json::Object o;
  o.push_back("content", json::Value(one(text_node(text))));
  o.push_back("type", json::Value(node::kParagraph));
  return json::Value(std::move(o));
}

json::Value empty_paragraph() {
  json::Object o;
  o.push_back("type", json::Value(node::kParagraph));
  return json::Value(std::move(o));
}

json::Value container(std::string_view type, json::Value child) {
  json::Object o;
  o.push_back("content", json::Value(one(std::move(child))));
  o.push_back("type", json::Value(type));
  return json::Value(std::move(o));
}

json::Value with_attr(std::string_view type, std::string key, json::Value attr, json::Value child) {
  json::Object attrs;
  attrs.push_back(std::move(key), std::move(attr));
  json::Object o;
  o.push_back("attrs", json::Value(std::move(attrs)));
  o.push_back("content", json::Value(one(std::move(child))));
  o.push_back("type", json::Value(type));
  return json::Value(std::move(o));
}

json::Value code_block(std::string_view code) {
  json::Array content;
  if (!code.empty()) {
    content.push_back(text_node(code));
  }
  json::Object o;
  o.push_back("content", json::Value(std::move(content)));
  o.push_back("type", json::Value(node::kCodeBlock));
  return json::Value(std::move(o));
}

json::Value rule() {
  json::Object o;
  o.push_back("type", json::Value(node::kHorizontalRule));
  return json::Value(std::move(o));
}

// The heading level of `w` (the line without trailing white space): 1 to 6
// "#" in the first column followed by a space. Zero when it is no heading.
int heading_marks(std::string_view w) {
  std::size_t n = 0;
  while (n < w.size() && w[n] == '#') {
    ++n;
  }
  if (n == 0 || n > kMaxHeadingMarks || n >= w.size() || w[n] != ' ') {
    return 0;
  }
  return static_cast<int>(n);
}

// What follows `marker` at the start of `t`, trimmed; nothing when `t` does not
// start with it. `t` ends in a non-blank character, so a marker ending in a
// space always leaves some text.
std::optional<std::string_view> after_marker(std::string_view t, std::string_view marker) {
  if (!t.starts_with(marker)) {
    return std::nullopt;
  }
  return trim(t.substr(marker.size()));
}

// Reads the block that starts at `lines[i]`, advancing `i` past every line it
// consumes. REQUIRES: the line is not blank.
json::Value read_block(const std::vector<std::string_view>& lines, std::size_t& i) {
  const std::string_view w = trim_end(lines[i]);
  const std::string_view t = trim_start(w);
  ++i;

  if (t.starts_with(kFence)) {
    // The info string after the opening fence is dropped; code lines keep
    // their white space.
    std::string code;
    while (i < lines.size()) {
      const std::string_view raw = lines[i++];
      if (trim_start(raw).starts_with(kFence)) {
        break;
      }
      code.append(raw);
      code.push_back('\n');
    }
    while (!code.empty() && code.back() == '\n') {
      code.pop_back();
    }
    return code_block(code);
  }
  if (const int marks = heading_marks(w); marks > 0) {
    const std::int64_t level = std::min<std::int64_t>(marks, kMaxHeadingLevel);
    return with_attr(node::kHeading, "level", json::Value(level),
                     text_node(trim(w.substr(static_cast<std::size_t>(marks)))));
  }
  if (t == "---" || t == "***") {
    return rule();
  }
  if (auto rest = after_marker(t, "> ")) {
    return container(node::kBlockquote, paragraph(*rest));
  }
  for (const auto& [marker, checked] : {std::pair{std::string_view("- [ ] "), false},
                                        std::pair{std::string_view("- [x] "), true}}) {
    if (auto rest = after_marker(t, marker)) {
      return container(node::kTaskList,
                       with_attr(node::kTaskItem, "checked", json::Value(checked), paragraph(*rest)));
    }
  }
  for (std::string_view marker : {std::string_view("- "), std::string_view("* ")}) {
    if (auto rest = after_marker(t, marker)) {
      return container(node::kBulletList, container(node::kListItem, paragraph(*rest)));
    }
  }
  return paragraph(t);
}

bool is_mergeable_list(std::string_view type) {
  return type == node::kTaskList || type == node::kBulletList;
}

}  // namespace

json::Value markdown_to_document(std::string_view text) {
  const std::vector<std::string_view> lines = split_lines(text);
  json::Array blocks;
  std::size_t i = 0;
  while (i < lines.size()) {
    if (trim_start(lines[i]).empty()) {
      ++i;
      continue;
    }
    json::Value block = read_block(lines, i);
    // Items of one list arrive one block per line; a list directly after a list
    // of the same type (blank lines in between included) takes over its items.
    const auto type = node_type(block);
    if (type && is_mergeable_list(*type) && !blocks.empty() && node_type(blocks.back()) == type) {
      json::Array& items = blocks.back().as_object().find("content")->as_array();
      for (json::Value& item : block.as_object().find("content")->as_array()) {
        items.push_back(std::move(item));
      }
      continue;
    }
    blocks.push_back(std::move(block));
  }
  if (blocks.empty()) {
    blocks.push_back(empty_paragraph());
  }
  json::Object root;
  root.push_back("content", json::Value(std::move(blocks)));
  root.push_back("type", json::Value(node::kDoc));
  return json::Value(std::move(root));
}

}  // namespace corvane::import_export
