// The names a plugin package brings with it: the plugin identifier, the
// version (which becomes a folder name) and the paths of its files, and the
// in-memory record of one package file. Pure checks: no disk, no locks, any
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::extensions {

// One file of a plugin package while it is installed: its name inside the
// archive with every "\" turned into "/", and its uncompressed bytes.
struct PackageEntry {
  std::string path;
  std::string bytes;
};

// Not empty; first character a lower-case ASCII letter; last a lower-case
// ASCII letter or a digit; every character a lower-case ASCII letter, a digit,
// "." or "-". No length limit; runs of "." or "-" pass.
bool is_valid_plugin_id(std::string_view id);

// False for "", ".", ".." and any text holding ":" or a NUL; true otherwise.
bool is_safe_path_segment(std::string_view segment);

// False when the text holds "/" or "\"; otherwise is_safe_path_segment.
bool is_safe_file_name(std::string_view name);

// False for ""; otherwise, with every "\" read as "/", false when it begins
// with "/" or when any "/"-separated piece (empty pieces included) fails
// is_safe_path_segment.
bool is_safe_relative_path(std::string_view path);

// The text after the last "." of the last "/"-separated segment, ASCII
// lower-cased (possibly empty); none when that segment holds no ".".
std::optional<std::string> lowercase_extension(std::string_view path);

// `path` with every "\" turned into "/".
std::string normalize_package_path(std::string_view path);

}  // namespace corvane::extensions
