// The two forms of object content and the vocabulary of the document form.
//
// Object content is one text in either of two forms, and every reader takes
// both:
//   - the document form: a JSON tree of nodes whose root is a "doc" node;
//   - the markdown form: plain markdown text, lines separated by LF (CR LF is
//     read too).
// A text that parses as any JSON value is in the document form; every other
// text is markdown. The JSON reader refuses nesting past 127 levels, so a text
// nested deeper reads as markdown, and walkers over a parsed tree can rely on
// that bound.
//
// A node is a JSON object with the optional keys `type`, `attrs`, `content`,
// `text` and `marks`. Readers treat a node of a type they do not know as a
// container of its `content` children.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace corvane::import_export {

// Node types of the document form.
namespace node {
inline constexpr std::string_view kDoc = "doc";
inline constexpr std::string_view kParagraph = "paragraph";
inline constexpr std::string_view kHeading = "heading";
inline constexpr std::string_view kBulletList = "bulletList";
inline constexpr std::string_view kOrderedList = "orderedList";
inline constexpr std::string_view kListItem = "listItem";
inline constexpr std::string_view kTaskList = "taskList";
inline constexpr std::string_view kTaskItem = "taskItem";
inline constexpr std::string_view kCheckboxItem = "checkboxItem";
inline constexpr std::string_view kBlockquote = "blockquote";
inline constexpr std::string_view kCodeBlock = "codeBlock";
inline constexpr std::string_view kHorizontalRule = "horizontalRule";
inline constexpr std::string_view kImage = "image";
inline constexpr std::string_view kTable = "table";
inline constexpr std::string_view kTableRow = "tableRow";
inline constexpr std::string_view kText = "text";
inline constexpr std::string_view kHardBreak = "hardBreak";
}  // namespace node

// The content of a fresh note, byte for byte. The object store recognises an
// untouched note by comparing with this text.
inline constexpr std::string_view kEmptyDocument =
    R"({"type":"doc","content":[{"type":"paragraph"}]})";

// The marks of a text node, by their canonical names.
enum class Mark { Bold, Italic, Underline, Strike, Highlight };

// Maps a mark name to its canonical mark: "bold"/"strong", "italic"/"em",
// "underline"/"u", "strike"/"s"/"del", "highlight"/"mark". Other names: nothing.
std::optional<Mark> canonical_mark(std::string_view name);

enum class ContentForm { Document, Markdown };

// Content read by the form rule. For the document form `document` holds the
// parsed value, which may be any JSON value (a string, "42", "null" read as a
// document without blocks); for the markdown form it is null.
struct ReadContent {
  ContentForm form = ContentForm::Markdown;
  json::Value document;
};

// Applies the form rule to a content text. Never fails.
ReadContent read_content(std::string_view text);

// Whether `value` is a document proper: an object whose `type` is exactly the
// string "doc" and whose `content` is an array. Only such values are rewritten
// into the markdown form.
bool is_document(const json::Value& value);

// The lines of a markdown text: split at LF, a CR right before the LF dropped;
// a final line without LF counts, a final LF adds no empty line, and the empty
// text has no lines. The views point into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

// Node accessors. Each answers "absent" for anything that is not of the shape
// asked for, so walkers can take any JSON value.

// The node's `type` when the node is an object and `type` is a string.
std::optional<std::string_view> node_type(const json::Value& node);
// The node's `content` array, or nullptr.
const json::Array* node_children(const json::Value& node);
// The node's `text` when it is a string, or nullptr.
const std::string* node_text(const json::Value& node);
// The attribute `key` of the node's `attrs` object, or nullptr.
const json::Value* node_attr(const json::Value& node, std::string_view key);
// The attribute as a signed 64-bit integer: absent for floats, non-numbers and
// integers outside the signed 64-bit range.
std::optional<std::int64_t> int_attr(const json::Value& node, std::string_view key);
// The attribute when it is a JSON boolean.
std::optional<bool> bool_attr(const json::Value& node, std::string_view key);
// The attribute when it is a string.
const std::string* string_attr(const json::Value& node, std::string_view key);

}  // namespace corvane::import_export
