#include <vector>

#include "config/config.h"

namespace corvane::config {

std::string served_policy(std::span<const std::string_view> script_hashes) {
  // Directives are "; "-separated and start with their name; the policy is a
  // constant, so this split needs no general CSP parser.
  std::vector<std::string> directives;
  std::string_view rest = kContentSecurityPolicy;
  while (!rest.empty()) {
    std::size_t end = rest.find("; ");
    directives.emplace_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
  }
  for (std::string& d : directives) {
    if (d.starts_with("script-src ")) {
      for (std::string_view hash : script_hashes) {
        d += ' ';
        d += hash;
      }
    } else if (d.starts_with("connect-src ")) {
      // Media files are fetched from the asset scheme and played as blob: URLs.
      d += " asset:";
    }
  }
  directives.emplace_back("media-src blob:");
  std::string out;
  for (const std::string& d : directives) {
    if (!out.empty()) {
      out += "; ";
    }
    out += d;
  }
  return out;
}

}  // namespace corvane::config
