// The fixed files of the plugin author pack, built into the program from
// src/extensions/devkit/, ui/plugins/corvane-plugin-api.d.ts and the
// interface's own texts (examples/language/en.json) by scripts/devkit.
#pragma once

#include <span>
#include <string_view>

namespace corvane::extensions {

struct DevkitFile {
  std::string_view path;     // relative, "/" separated
  std::string_view content;  // the file's bytes
};

// The 14 files in the order they are written. Static data; any thread.
std::span<const DevkitFile> devkit_files();

}  // namespace corvane::extensions
