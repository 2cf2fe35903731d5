/*
 * Percent-escapes text for forms and file URIs, and reads form text back into fields. Encoding
 * works byte by byte, so a multi-byte character becomes several escapes. Decoding splits the text
 * into fields before it unescapes them, and it reports no errors: a malformed escape passes
 * through as plain text.
 */
#include "common/form_encoding.h"

#include <cctype>

namespace corvane::common {
namespace {

constexpr std::string_view kHex = "0123456789ABCDEF";
constexpr unsigned kNibble = 4;
constexpr unsigned kLowNibble = 0xF;

// High half first: byte 0x2F gives the digits 2 and 15, so "%2F".
void append_escaped(std::string& out, unsigned char byte) {
  out += '%';
  out += kHex[byte >> kNibble];
  out += kHex[byte & kLowNibble];
}

// Gives 0 to 15, or -1 for anything but a hex digit; decode_component tests both digits this way
// before it combines them.
int hex_value(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower >= 'a' && lower <= 'f') {
    return lower - 'a' + 10;
  }
  return -1;
}

std::string decode_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>((hex_value(text[i + 1]) << kNibble) | hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string form_encode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    // std::isalnum is undefined for negative values other than EOF, which a plain char above 0x7F
    // may be.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || c == '*' || c == '-' || c == '.' || c == '_') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      append_escaped(out, byte);
    }
  }
  return out;
}

std::string form_encode(const FormFields& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    // After the first field `out` holds at least "=", so even a field with an empty name and value
    // gets its separator.
    if (!out.empty()) {
      out += '&';
    }
    out += form_encode(name);
    out += '=';
    out += form_encode(value);
  }
  return out;
}

FormFields form_decode(std::string_view text) {
  FormFields out;
  while (!text.empty()) {
    const auto amp = text.find('&');
    const std::string_view piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    if (piece.empty()) {
      continue;
    }
    // Decoding waits until after both splits, so an escaped separator stays data: "a=b%3Dc" gives
    // the value "b=c".
    const auto eq = piece.find('=');
    if (eq == std::string_view::npos) {
      out.emplace_back(decode_component(piece), "");
    } else {
      out.emplace_back(decode_component(piece.substr(0, eq)), decode_component(piece.substr(eq + 1)));
    }
  }
  return out;
}

std::string file_uri(std::string_view absolute_path) {
  std::string out = "file://";
  out.reserve(out.size() + absolute_path.size());
  for (const char c : absolute_path) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      append_escaped(out, byte);
    }
  }
  return out;
}

}  // namespace corvane::common
