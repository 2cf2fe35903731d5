// The extension that decides how an imported file is read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::import_export {

// The text after the last "." of the path's final file name, ASCII letters
// lower-cased. None when the name has no ".", when its only "." is its first
// character, when there is no final name, or when the extension is not valid
// UTF-8. Never fails.
std::optional<std::string> lowered_extension(std::string_view path);

}  // namespace corvane::import_export
