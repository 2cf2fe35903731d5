// What a theme pack (a plugin package without code) may contain: the check
// the package install runs on every package whose manifest has a `theme`
// object, before anything is written. Pure; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "extensions/plugin_names.h"

namespace corvane::extensions {

// Images and fonts of a theme pack are at most 1400 × 1024 bytes each.
inline constexpr std::size_t kMaxThemeAssetBytes = 1'433'600;

// None when the package passes; otherwise the first failure's text:
// "a theme pack must declare at least one stylesheet", "a stylesheet path
// must be text", "a theme stylesheet must be a .css file inside the package:
// {path}", "a theme stylesheet is missing from the package: {path}", "a theme
// pack may only contain styles, images and fonts: {path}" or "a theme asset is
// too large (over 1.4 MB): {path}". `entries` are the package's files in
// archive order with normalised paths.
std::optional<std::string> validate_theme_pack(const json::Value& manifest,
                                               const std::vector<PackageEntry>& entries);

}  // namespace corvane::extensions
