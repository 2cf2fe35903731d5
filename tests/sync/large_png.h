// A PNG of the largest size a sent image may have (20 MiB), its bytes varying
// with their position, so that a file cut short or mixed up with another
// position shows. Made once per process.
#pragma once

#include <algorithm>
#include <string>

#include "files/media_files.h"

namespace corvane::testing {

inline const std::string& largest_png() {
  static const std::string bytes = [] {
    std::string b(files::kMaxImageBytes, '\0');
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 2654435761U) >> 24);
    const std::string signature("\x89PNG\r\n\x1a\n", 8);
    std::copy(signature.begin(), signature.end(), b.begin());
    return b;
  }();
  return bytes;
}

}  // namespace corvane::testing
