#include "platform/download_names.h"

#include <fmt/format.h>

namespace corvane::platform {

namespace {

constexpr std::size_t kMaxNameBytes = 255;
constexpr int kMaxCopies = 9'999;
// Longer than any " (n)" the search adds.
constexpr std::size_t kCopyMarkBytes = 7;
constexpr std::string_view kExportSuffix = ".corvane.json";

// Splits `name` into stem and extension.
std::pair<std::string, std::string> split_extension(const std::string& name) {
  if (name.size() > kExportSuffix.size() && name.ends_with(kExportSuffix)) {
    return {name.substr(0, name.size() - kExportSuffix.size()), std::string(kExportSuffix)};
  }
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    return {name, {}};
  }
  return {name.substr(0, dot), name.substr(dot)};
}

// `text` cut to at most `bytes` bytes without splitting a UTF-8 sequence.
std::string cut_utf8(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) {
    return text;
  }
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  return text.substr(0, end);
}

}  // namespace

std::string download_file_name(std::string_view suggested) {
  const auto slash = suggested.rfind('/');
  std::string name;
  for (char c : slash == std::string_view::npos ? suggested : suggested.substr(slash + 1)) {
    if (c != '\0') {
      name += c;
    }
  }
  if (name.empty() || name == "." || name == "..") {
    return "download";
  }
  if (name.size() > kMaxNameBytes) {
    auto [stem, ext] = split_extension(name);
    if (ext.size() + 1 > kMaxNameBytes / 2) {
      // An "extension" this long is just part of the name.
      stem = name;
      ext.clear();
    }
    name = cut_utf8(stem, kMaxNameBytes - ext.size()) + ext;
  }
  return name;
}

std::optional<std::filesystem::path> free_download_path(
    const std::filesystem::path& dir, std::string_view suggested,
    const std::function<bool(const std::filesystem::path&)>& taken) {
  const std::string name = download_file_name(suggested);
  if (!taken(dir / name)) {
    return dir / name;
  }
  auto [stem, ext] = split_extension(name);
  // Room for the copy mark, so that a long name still fits once numbered.
  if (stem.size() + ext.size() + kCopyMarkBytes > kMaxNameBytes) {
    stem = cut_utf8(stem, kMaxNameBytes - ext.size() - kCopyMarkBytes);
  }
  for (int copy = 2; copy <= kMaxCopies; ++copy) {
    auto candidate = dir / fmt::format("{} ({}){}", stem, copy, ext);
    if (!taken(candidate)) {
      return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace corvane::platform
