// The answer of a custom URI scheme handler, as the shell turns it into a
// WebKit scheme response: status, headers in order, body.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace corvane::files {

struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of the first header named exactly `name`, or nullptr.
  const std::string* header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (key == name) {
        return &value;
      }
    }
    return nullptr;
  }
};

// The absolute file path that a scheme URL's path names: the URL path without
// query or fragment, every leading "/" removed, percent-decoded, read as UTF-8
// with invalid sequences replaced by U+FFFD, and given one leading "/" again
// unless it is empty or already has one. (The page encodes the whole path,
// slashes included, or leaves them; both reach the same file.)
std::string decode_scheme_path(std::string_view url_path);

}  // namespace corvane::files
