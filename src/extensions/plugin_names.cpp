/*
 * Decides by character tests alone which names and paths out of a plugin package may become
 * folders and files. The path check turns backslashes into slashes, then runs the segment check on
 * each piece between them. The segment check itself looks for no separator.
 */
#include "extensions/plugin_names.h"

#include <algorithm>

namespace corvane::extensions {

namespace {

// Plain range comparisons: the locale has no say, and bytes above 0x7F fail.
bool is_lower_letter(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_valid_plugin_id(std::string_view id) {
  if (id.empty() || !is_lower_letter(id.front())) {
    return false;
  }
  if (!is_lower_letter(id.back()) && !is_digit(id.back())) {
    return false;
  }
  return std::ranges::all_of(id, [](char c) { return is_lower_letter(c) || is_digit(c) || c == '.' || c == '-'; });
}

// "a/b" passes here, so a caller must split the path first or go through is_safe_file_name.
bool is_safe_path_segment(std::string_view segment) {
  if (segment.empty() || segment == "." || segment == "..") {
    return false;
  }
  return segment.find(':') == std::string_view::npos && segment.find('\0') == std::string_view::npos;
}

bool is_safe_file_name(std::string_view name) {
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) {
    return false;
  }
  return is_safe_path_segment(name);
}

std::string normalize_package_path(std::string_view path) {
  std::string out(path);
  std::ranges::replace(out, '\\', '/');
  return out;
}

bool is_safe_relative_path(std::string_view path) {
  if (path.empty()) {
    return false;
  }
  const std::string normalized = normalize_package_path(path);
  if (normalized.front() == '/') {
    return false;
  }
  std::string_view rest = normalized;
  // Each round tests the piece before the next slash. "a//b" fails on its empty second piece, and
  // "a/" on the empty piece left after the slash.
  for (;;) {
    const std::size_t slash = rest.find('/');
    if (!is_safe_path_segment(rest.substr(0, slash))) {
      return false;
    }
    if (slash == std::string_view::npos) {
      return true;
    }
    rest.remove_prefix(slash + 1);
  }
}

// "x/a.tar.GZ" gives "gz", "a." gives an empty text and "v1.2/readme" gives none. Only "/"
// separates here, so backslashes must be normalized beforehand.
std::optional<std::string> lowercase_extension(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) {
    return std::nullopt;
  }
  std::string ext(last.substr(dot + 1));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return ext;
}

}  // namespace corvane::extensions
