/*
 * Cuts the extension off the final file name after its last dot, so "notes.tar.GZ" gives "gz" and
 * ".profile" gives nothing.
 */
#include "import_export/file_extension.h"

#include "common/text.h"
#include "import_export/open_with.h"

namespace corvane::import_export {

std::optional<std::string> lowered_extension(std::string_view path) {
  auto name = markdown_open::file_name(path);
  if (!name) {
    return std::nullopt;
  }
  std::size_t dot = name->rfind('.');
  if (dot == std::string::npos || dot == 0) {
    return std::nullopt;
  }
  // A name that ends in a dot yields an empty extension, not none.
  std::string_view ext = std::string_view(*name).substr(dot + 1);
  if (!common::is_valid_utf8(ext)) {
    return std::nullopt;
  }
  return common::ascii_lower(ext);
}

}  // namespace corvane::import_export
