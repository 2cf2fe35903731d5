/*
 * Tells the two content forms apart and reads nodes of the parsed tree. The typed attribute
 * readers all go through node_attr, and is_document combines node_type with node_children, so a
 * missing key or a value of the wrong kind ends as "absent" instead of an error. Returned pointers
 * and views refer into the value or text passed in, which must outlive them.
 */
#include "import_export/content_format.h"

#include <limits>

namespace corvane::import_export {

std::optional<Mark> canonical_mark(std::string_view name) {
  // The comparison is exact, so "Bold" is not a known name.
  if (name == "bold" || name == "strong") {
    return Mark::Bold;
  }
  if (name == "italic" || name == "em") {
    return Mark::Italic;
  }
  if (name == "underline" || name == "u") {
    return Mark::Underline;
  }
  if (name == "strike" || name == "s" || name == "del") {
    return Mark::Strike;
  }
  if (name == "highlight" || name == "mark") {
    return Mark::Highlight;
  }
  return std::nullopt;
}

ReadContent read_content(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) {
    return {ContentForm::Markdown, json::Value()};
  }
  return {ContentForm::Document, std::move(*parsed)};
}

bool is_document(const json::Value& value) {
  // An absent type compares unequal to "doc", so it needs no check of its own; an empty `content`
  // array still counts.
  return node_type(value) == node::kDoc && node_children(value) != nullptr;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::size_t end = lf;
    // The bound keeps the look back inside the current line. In "a\r\nb" the LF is at 2, so end
    // goes from 2 to 1 and the line is "a"; the next starts at 3.
    if (end > start && text[end - 1] == '\r') {
      --end;
    }
    lines.push_back(text.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

std::optional<std::string_view> node_type(const json::Value& node) {
  const json::Value* type = node.find("type");
  if (type == nullptr || !type->is_string()) {
    return std::nullopt;
  }
  return std::string_view(type->as_string());
}

const json::Array* node_children(const json::Value& node) {
  const json::Value* content = node.find("content");
  return content != nullptr && content->is_array() ? &content->as_array() : nullptr;
}

const std::string* node_text(const json::Value& node) {
  const json::Value* text = node.find("text");
  return text != nullptr && text->is_string() ? &text->as_string() : nullptr;
}

const json::Value* node_attr(const json::Value& node, std::string_view key) {
  const json::Value* attrs = node.find("attrs");
  return attrs != nullptr ? attrs->find(key) : nullptr;
}

std::optional<std::int64_t> int_attr(const json::Value& node, std::string_view key) {
  const json::Value* v = node_attr(node, key);
  if (v == nullptr) {
    return std::nullopt;
  }
  if (v->is_int()) {
    return v->as_int();
  }
  // The range check must precede the cast: 9223372036854775808 is one past the signed maximum and
  // gives nothing.
  if (v->is_uint() && v->as_uint() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(v->as_uint());
  }
  return std::nullopt;
}

std::optional<bool> bool_attr(const json::Value& node, std::string_view key) {
  const json::Value* v = node_attr(node, key);
  if (v == nullptr || !v->is_bool()) {
    return std::nullopt;
  }
  return v->as_bool();
}

const std::string* string_attr(const json::Value& node, std::string_view key) {
  const json::Value* v = node_attr(node, key);
  return v != nullptr && v->is_string() ? &v->as_string() : nullptr;
}

}  // namespace corvane::import_export
