// Markdown and plain-text files brought in as objects: the capped reader, the
// parser of the application's frontmatter convention, the props check against
// the target type's schema, and the `import_markdown` command body. The
// open-with flow (markdown_open.h) shares the reader, parser and props check.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "app/states.h"
#include "common/sqlite.h"
#include "objects/object.h"

namespace corvane::import_export {

// The largest file the reader accepts: 5 MiB, that size included.
inline constexpr std::uint64_t kMaxMarkdownFileBytes = 5 * 1024 * 1024;

inline constexpr const char* kTooLargeText = "file too large (max 5 MB)";
inline constexpr const char* kInvalidUtf8Text = "stream did not contain valid UTF-8";
inline constexpr const char* kNotRegularFileText = "not a regular file";
inline constexpr const char* kImportExtensionText =
    "only .md, .markdown and .txt files can be imported";

// Why a markdown file could not be read (or, in the open-with flow, opened).
struct MarkdownReadError {
  enum class Kind { TooLarge, InvalidUtf8, Io };
  Kind kind = Kind::Io;
  std::string text;  // Io only: the OS error text, or another reason

  static MarkdownReadError io(std::string text) { return {Kind::Io, std::move(text)}; }
  // "file too large (max 5 MB)", "stream did not contain valid UTF-8", or the
  // carried text.
  std::string to_string() const;
};

// A file taken apart: type "note", "task" or "issue"; the title; the content
// and props as compact JSON with keys in ascending byte order.
struct ImportedMarkdown {
  std::string type;
  std::string title;
  std::string content;
  std::string props;
};

namespace markdown_open {

// The file's bytes, which are valid UTF-8 (a byte order mark is kept).
// Links are followed. Errors: Io with the OS error text of stat/open/read, Io
// "not a regular file" for anything but a regular file, TooLarge past
// kMaxMarkdownFileBytes (also when the file grew while being read),
// InvalidUtf8. Never reads more than kMaxMarkdownFileBytes + 1 bytes. Any
// thread.
std::expected<std::string, MarkdownReadError> read_markdown_file(const std::filesystem::path& path);

}  // namespace markdown_open

// Takes a file's text apart. `path_text` gives the fallback title (the file
// stem, invalid UTF-8 replaced). A frontmatter is recognised only when line 1
// is "---", line 2 "corvane: 1" and a closing "---" stands within the first
// seven lines; fields are `key: "json string"`. Only the types "task" and
// "issue" are taken, and only with them `status`, `due` and `priority`. A
// "# " title line right after a frontmatter is taken out of the content;
// otherwise the first "# " line gives the title and stays in the content.
// Never fails.
ImportedMarkdown parse_markdown_file(std::string_view path_text, std::string_view text);

// The props of `imported` checked against its type's schema: `status` and
// `priority` are kept only as an option the schema lists (matched ignoring
// case, stored as the schema writes it) or, for a field of type "text", as
// the trimmed value; other members pass through. A note's props come back
// unchanged. Errors: the database error of the schema read (no row, NULL and
// unparsable schemas mean no schema).
sqlite::Result<std::string> normalize_imported_props(const ImportedMarkdown& imported,
                                                     sqlite::Connection& conn);

// The command: resolves `path` through the path gate (a file under a linked
// folder), requires the extension md, markdown or txt, reads and parses the
// file, then, holding AppState, checks the props and the parent and creates
// the object. Errors are the texts the page receives; nothing is written
// unless the object is created. Main thread.
std::expected<objects::Object, std::string> import_markdown(const app::AppHandle& app,
                                                           app::AppState& state,
                                                           std::string_view path,
                                                           const std::optional<std::string>& parent_id);

}  // namespace corvane::import_export
