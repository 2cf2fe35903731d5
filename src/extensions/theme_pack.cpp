/*
 * Decides whether a package may be installed as a theme, working only from the parsed manifest and
 * the entry list it is given. The stylesheets that the manifest names are checked first, then
 * every entry by extension and, for images and fonts, by size. The first failure ends the check,
 * so this order decides which text a package with several faults gets.
 */
#include "extensions/theme_pack.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace corvane::extensions {

namespace {

// An extension added here is held to the size limit unless kUnlimitedExtensions names it too.
constexpr std::array<std::string_view, 10> kThemeExtensions = {"css",  "png",  "jpg",   "jpeg", "gif",
                                                                "webp", "woff2", "json", "txt",  "md"};
// Extensions without a size limit here; every other allowed one is an image or a font.
constexpr std::array<std::string_view, 4> kUnlimitedExtensions = {"css", "txt", "md", "json"};

bool contains(auto& list, std::string_view value) { return std::ranges::find(list, value) != list.end(); }

}  // namespace

std::optional<std::string> validate_theme_pack(const json::Value& manifest,
                                               const std::vector<PackageEntry>& entries) {
  const json::Value* styles = manifest.find("styles");
  if (styles == nullptr || !styles->is_array() || styles->as_array().empty()) {
    return "a theme pack must declare at least one stylesheet";
  }
  for (const json::Value& style : styles->as_array()) {
    if (!style.is_string()) {
      return "a stylesheet path must be text";
    }
    const std::string& path = style.as_string();
    if (!is_safe_relative_path(path) || lowercase_extension(path) != "css") {
      return "a theme stylesheet must be a .css file inside the package: " + path;
    }
    // The comparison is exact and case-sensitive: "Main.css" in the manifest does not match an
    // entry "main.css".
    if (std::ranges::none_of(entries, [&](const PackageEntry& e) { return e.path == path; })) {
      return "a theme stylesheet is missing from the package: " + path;
    }
  }
  for (const PackageEntry& entry : entries) {
    const std::optional<std::string> ext = lowercase_extension(entry.path);
    if (!ext || !contains(kThemeExtensions, *ext)) {
      return "a theme pack may only contain styles, images and fonts: " + entry.path;
    }
    // Exactly 1,433,600 bytes still passes; one byte more is refused.
    if (!contains(kUnlimitedExtensions, *ext) && entry.bytes.size() > kMaxThemeAssetBytes) {
      return "a theme asset is too large (over 1.4 MB): " + entry.path;
    }
  }
  return std::nullopt;
}

}  // namespace corvane::extensions
