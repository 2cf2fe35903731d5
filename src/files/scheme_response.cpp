/*
 * Turns a scheme URL's path into an absolute file path.
 */
#include "files/scheme_response.h"

#include "common/text.h"
#include "files/path_gate.h"

namespace corvane::files {

std::string decode_scheme_path(std::string_view url_path) {
  // Cutting comes before decoding, so an encoded "%3F" or "%23" stays part of the file name.
  url_path = url_path.substr(0, url_path.find_first_of("?#"));
  std::size_t first = url_path.find_first_not_of('/');
  url_path = first == std::string_view::npos ? std::string_view() : url_path.substr(first);
  std::string raw;
  raw.reserve(url_path.size());
  for (std::size_t i = 0; i < url_path.size(); ++i) {
    // Needs two characters after the "%"; "%4" at the end or "%zz" is kept as written.
    if (url_path[i] == '%' && i + 2 < url_path.size()) {
      int hi = common::hex_digit_value(url_path[i + 1]);
      int lo = common::hex_digit_value(url_path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        raw.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    raw.push_back(url_path[i]);
  }
  std::string decoded = lossy_utf8(raw);
  // "%2Fhome/a" already decodes to "/home/a"; "home/a" gets its slash here.
  if (!decoded.empty() && decoded.front() != '/') {
    decoded.insert(decoded.begin(), '/');
  }
  return decoded;
}

}  // namespace corvane::files
