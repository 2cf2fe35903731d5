/*
 * Takes a markdown or text file from disk to a stored object. The bytes are read under a size cap
 * and checked as UTF-8, then split into type, title, content and props, with the last two
 * serialised as JSON text. The parser works without a database, so it takes status and priority as
 * written; the props check must run after it and before the object is created, because that is
 * where they are matched with the type's schema. The import command runs these steps in order and
 * takes the database lock only once reading and parsing are done.
 */
#include "import_export/markdown_import.h"

#include <algorithm>
#include <map>
#include <vector>

#include "common/capped_read.h"
#include "common/json.h"
#include "common/text.h"
#include "files/path_gate.h"
#include "import_export/content_format.h"
#include "import_export/file_extension.h"
#include "import_export/markdown_to_doc.h"
#include "import_export/open_with.h"
#include "objects/store.h"

namespace corvane::import_export {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kFrontmatterFence = "---";
constexpr std::string_view kFrontmatterMarker = "corvane: 1";
// The closing fence must stand on one of the first seven lines.
constexpr std::size_t kFrontmatterMaxLines = 7;
constexpr std::string_view kTitlePrefix = "# ";

std::string join_lines(const std::vector<std::string_view>& lines, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (i > from) {
      out += '\n';
    }
    out += lines[i];
  }
  return out;
}

// The index of the closing fence when the first lines hold a frontmatter.
std::optional<std::size_t> frontmatter_end(const std::vector<std::string_view>& lines) {
  // The shortest frontmatter is the opening fence, the marker and the closing fence. Both opening
  // lines must match exactly.
  if (lines.size() < 3 || lines[0] != kFrontmatterFence || lines[1] != kFrontmatterMarker) {
    return std::nullopt;
  }
  for (std::size_t i = 2; i < lines.size() && i < kFrontmatterMaxLines; ++i) {
    if (lines[i] == kFrontmatterFence) {
      return i;
    }
  }
  return std::nullopt;
}

// Field lines "key: <one JSON string>"; unreadable lines are skipped and a
// later line wins over an earlier one of the same key.
std::map<std::string, std::string, std::less<>> frontmatter_fields(
    const std::vector<std::string_view>& lines, std::size_t end) {
  std::map<std::string, std::string, std::less<>> fields;
  for (std::size_t i = 2; i < end; ++i) {
    std::string_view line = lines[i];
    // Only the first ": " separates key from value, so a line such as due: "a: b" keeps the rest
    // of its text inside the JSON string.
    std::size_t sep = line.find(": ");
    if (sep == std::string_view::npos) {
      continue;
    }
    auto value = json::parse(line.substr(sep + 2));
    if (!value || !value->is_string()) {
      continue;
    }
    fields[std::string(line.substr(0, sep))] = value->as_string();
  }
  return fields;
}

std::string fallback_title(std::string_view path_text) {
  auto name = markdown_open::file_name(path_text);
  if (!name) {
    return {};
  }
  // Only the last extension is cut: "notes.v2.md" gives "notes.v2". A name whose only dot comes
  // first, such as ".md", is kept whole.
  std::size_t dot = name->rfind('.');
  std::string stem = (dot == std::string::npos || dot == 0) ? *name : name->substr(0, dot);
  return files::lossy_utf8(stem);
}

std::string compact_sorted(const json::Value& value) {
  return json::write(value, json::WriteOptions{.pretty = false, .sort_keys = true});
}

// The value of a schema-checked prop, or none when it is dropped.
std::optional<json::Value> checked_prop(const json::Value* schema, std::string_view key,
                                        const json::Value& value) {
  if (!value.is_string()) {
    return std::nullopt;
  }
  std::string_view trimmed = common::trim(value.as_string());
  if (trimmed.empty()) {
    return std::nullopt;
  }
  // A missing schema, a schema without fields and an unknown key all end in a dropped value, since
  // there is nothing to check against.
  const json::Value* fields = schema != nullptr ? schema->find("fields") : nullptr;
  const json::Value* field = fields != nullptr ? fields->find(key) : nullptr;
  if (field == nullptr || !field->is_object()) {
    return std::nullopt;
  }
  // A list of options takes precedence over the field's type: a value outside the list is dropped
  // even when the type is "text".
  if (const json::Value* options = field->find("options"); options != nullptr && options->is_array()) {
    // Only the imported value is trimmed; the options are compared as they stand apart from case.
    // With the option "High", the input " high " matches and "High" is returned.
    const std::string wanted = common::to_lower(trimmed);
    for (const auto& option : options->as_array()) {
      if (option.is_string() && common::to_lower(option.as_string()) == wanted) {
        return option;
      }
    }
    return std::nullopt;
  }
  if (const json::Value* type = field->find("type"); type != nullptr && type->is_string() &&
                                                      type->as_string() == "text") {
    return json::Value(std::string(trimmed));
  }
  return std::nullopt;
}

}  // namespace

std::string MarkdownReadError::to_string() const {
  switch (kind) {
    case Kind::TooLarge:
      return kTooLargeText;
    case Kind::InvalidUtf8:
      return kInvalidUtf8Text;
    case Kind::Io:
      break;
  }
  return text;
}

namespace markdown_open {

std::expected<std::string, MarkdownReadError> read_markdown_file(const std::filesystem::path& path) {
  auto bytes = common::read_capped_file(path, kMaxMarkdownFileBytes);
  if (!bytes) {
    switch (bytes.error().kind) {
      case common::CappedReadError::Kind::TooLarge:
        return std::unexpected(MarkdownReadError{MarkdownReadError::Kind::TooLarge, {}});
      case common::CappedReadError::Kind::NotRegular:
        return std::unexpected(MarkdownReadError::io(kNotRegularFileText));
      case common::CappedReadError::Kind::Io:
        break;
    }
    return std::unexpected(MarkdownReadError::io(std::move(bytes.error().text)));
  }
  // Invalid bytes refuse the whole file instead of being replaced, so the parser can rely on valid
  // text.
  if (!common::is_valid_utf8(*bytes)) {
    return std::unexpected(MarkdownReadError{MarkdownReadError::Kind::InvalidUtf8, {}});
  }
  return std::move(*bytes);
}

}  // namespace markdown_open

ImportedMarkdown parse_markdown_file(std::string_view path_text, std::string_view text) {
  ImportedMarkdown out{.type = "note", .title = {}, .content = {}, .props = {}};
  if (text.starts_with(kUtf8Bom)) {
    text.remove_prefix(kUtf8Bom.size());
  }
  json::Object props;
  std::string body(text);
  std::optional<std::string> title;
  std::string content_source;

  const auto lines = split_lines(text);
  if (auto end = frontmatter_end(lines)) {
    auto fields = frontmatter_fields(lines, *end);
    // With another type, or none, the object stays a note with empty props, but the frontmatter is
    // still removed from the body below.
    if (auto type = fields.find("type");
        type != fields.end() && (type->second == "task" || type->second == "issue")) {
      out.type = type->second;
      for (std::string_view key : {"status", "due", "priority"}) {
        if (auto it = fields.find(key); it != fields.end()) {
          props.set(std::string(key), json::Value(it->second));
        }
      }
    }
    // When the closing fence is the last line, the start index equals the line count and the body
    // is empty.
    body = join_lines(lines, *end + 1);
    std::size_t lf = body.find('\n');
    std::string_view first = std::string_view(body).substr(0, lf);
    // Only the line directly after the fence counts here. "# Plan" followed by "text" gives the
    // title "Plan" and the content "text"; with a blank line in between, the scan below finds the
    // title and the heading stays in the content.
    if (first.size() >= kTitlePrefix.size() && first.starts_with(kTitlePrefix)) {
      title = std::string(common::trim(first.substr(kTitlePrefix.size())));
      content_source = lf == std::string::npos ? std::string() : body.substr(lf + 1);
    }
  }
  if (!title) {
    for (std::string_view line : split_lines(body)) {
      if (line.starts_with(kTitlePrefix)) {
        title = std::string(common::trim(line.substr(kTitlePrefix.size())));
        break;
      }
    }
    if (!title) {
      title = fallback_title(path_text);
    }
    // The body is moved only after the scan, because the scanned lines are views into it. The
    // title is already a copy of its own.
    content_source = std::move(body);
  }
  out.title = std::move(*title);
  out.content = compact_sorted(markdown_to_document(content_source));
  out.props = compact_sorted(json::Value(std::move(props)));
  return out;
}

sqlite::Result<std::string> normalize_imported_props(const ImportedMarkdown& imported,
                                                     sqlite::Connection& conn) {
  if (imported.type == "note") {
    return imported.props;
  }
  // The result has three layers: a database error, no row for the type, and a row whose schema is
  // NULL. Only the first ends the check.
  auto schema_text = conn.query_optional_row(
      "SELECT schema FROM types WHERE name = ?1", {imported.type},
      [](const sqlite::Row& row) { return row.get_opt_text(0); });
  if (!schema_text) {
    return std::unexpected(schema_text.error());
  }
  std::optional<json::Value> schema;
  if (*schema_text && **schema_text) {
    if (auto parsed = json::parse(***schema_text)) {
      schema = std::move(*parsed);
    }
  }
  json::Object props;
  if (auto parsed = json::parse(imported.props); parsed && parsed->is_object()) {
    if (auto object = json::to_object(*parsed)) {
      props = std::move(*object);
    }
  }
  // "due" is not in this list, so it passes through as the file gave it.
  for (std::string_view key : {"status", "priority"}) {
    const json::Value* found = props.find(key);
    if (found == nullptr) {
      continue;
    }
    // The checked value is produced before the erase, because the pointer found above refers into
    // the props and must not be used afterwards.
    std::optional<json::Value> kept = checked_prop(schema ? &*schema : nullptr, key, *found);
    props.erase(key);
    if (kept) {
      props.set(std::string(key), std::move(*kept));
    }
  }
  return compact_sorted(json::Value(std::move(props)));
}

std::expected<objects::Object, std::string> import_markdown(const app::AppHandle& app,
                                                           app::AppState& state,
                                                           std::string_view path,
                                                           const std::optional<std::string>& parent_id) {
  auto canonical = files::require_linked_file(app, path);
  if (!canonical) {
    return std::unexpected(canonical.error());
  }
  // The extension is judged on the path the gate returned, so a link named "a.md" does not decide
  // what its target counts as.
  auto extension = lowered_extension(canonical->native());
  if (!extension || (*extension != "md" && *extension != "markdown" && *extension != "txt")) {
    return std::unexpected(std::string(kImportExtensionText));
  }
  auto text = markdown_open::read_markdown_file(*canonical);
  if (!text) {
    return std::unexpected(text.error().to_string());
  }
  ImportedMarkdown imported = parse_markdown_file(files::path_text(*canonical), *text);

  // One lock covers the schema check, the parent check and the creation, so other users of this
  // state cannot change the type or remove the parent in between.
  auto conn = state.db.lock();
  sqlite::Connection& c = **conn;
  auto props = normalize_imported_props(imported, c);
  if (!props) {
    return std::unexpected(props.error().to_string());
  }
  if (parent_id) {
    if (auto exists = objects::ensure_object_exists(c, *parent_id); !exists) {
      return std::unexpected(exists.error());
    }
  }
  auto created = objects::create_object(c, imported.type, imported.title, imported.content, *props,
                                        parent_id);
  if (!created) {
    return std::unexpected(created.error().to_string());
  }
  return std::move(*created);
}

}  // namespace corvane::import_export
