/*
 * Decides from the path text alone whether a command-line argument is a markdown file to open.
 * open_with_candidate tests the argument as given, joins it with the working directory and then
 * tests the joined path. The extension test takes its name from file_name, so both agree on which
 * component counts.
 */
#include "import_export/open_with.h"

#include <filesystem>

#include "common/text.h"

namespace corvane::import_export::markdown_open {

std::optional<std::string> file_name(std::string_view path) {
  // The final normal component, as a path library names it: trailing
  // separators and "." components are passed over, ".." ends in no name.
  std::filesystem::path p{std::string(path)};
  std::filesystem::path name;
  for (const auto& part : p) {
    if (part.empty() || part == "." || part == "/") {
      continue;
    }
    // Each later component replaces the earlier one, so "notes/a.md/." yields "a.md", while
    // "notes/.." is left with "..", refused below.
    name = part;
  }
  const std::string& text = name.native();
  if (text.empty() || text == "..") {
    return std::nullopt;
  }
  return text;
}

bool is_markdown_path(std::string_view path) {
  auto name = file_name(path);
  if (!name) {
    return false;
  }
  std::size_t dot = name->rfind('.');
  // A leading dot alone marks a hidden name: ".md" has no extension, but ".a.md" does.
  if (dot == std::string::npos || dot == 0) {
    return false;
  }
  std::string_view ext = std::string_view(*name).substr(dot + 1);
  if (!common::is_valid_utf8(ext)) {
    return false;
  }
  std::string lower = common::ascii_lower(ext);
  return lower == "md" || lower == "markdown";
}

bool has_plain_components(std::string_view path) {
  for (const auto& part : std::filesystem::path(std::string(path))) {
    const std::string& text = part.native();
    if (text != "/" && text != "." && text != ".." && text.find(':') != std::string::npos) {
      return false;
    }
  }
  return true;
}

std::optional<std::string> open_with_candidate(std::string_view argument, std::string_view working_dir) {
  if (argument.starts_with('-')) {
    return std::nullopt;
  }
  if (!is_markdown_path(argument)) {
    return std::nullopt;
  }
  std::filesystem::path joined = std::filesystem::path(std::string(working_dir)) / std::string(argument);
  // Testing the joined path also covers `working_dir`: a ':' in it, or a relative one under a
  // relative argument, refuses the candidate.
  if (!has_plain_components(joined.native()) || !joined.is_absolute()) {
    return std::nullopt;
  }
  return joined.string();
}

}  // namespace corvane::import_export::markdown_open
