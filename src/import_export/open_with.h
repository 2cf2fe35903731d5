// The open-with candidate filter: which command-line arguments name markdown
// files to queue for opening, and the absolute paths they name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::import_export::markdown_open {

// The final file name of `path` as its bytes: the last component after
// trailing separators and "." components are passed over. None when the path
// has no such component ("", "/", or a path that ends in "..").
std::optional<std::string> file_name(std::string_view path);

// Whether the final component's extension (the text after its last ".", none
// when its only "." is the first character) is "md" or "markdown", ASCII case
// ignored. A path ending in "/" or ".." has no final file name.
bool is_markdown_path(std::string_view path);

// Whether no component of `path` other than the root, "." and ".." contains
// ':'. Such a name is never opened (it is how alternate data streams are
// written on other systems, and no file the shell hands over looks like it).
bool has_plain_components(std::string_view path);

// The path to queue for `argument`, or none: an argument that starts with "-"
// is an option; it must name a markdown file as passed; it is joined with
// `working_dir` (an absolute argument stands alone); no component may contain
// ':'; the result must be absolute. Whether the file exists is not looked at,
// and the path is not canonicalised.
std::optional<std::string> open_with_candidate(std::string_view argument, std::string_view working_dir);

}  // namespace corvane::import_export::markdown_open
