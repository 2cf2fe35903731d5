/*
 * Checks that clipboard bytes are an SVG document and wraps them as Base64 in a JSON answer.
 * is_svg_document does not parse the XML: it moves a view past the prolog piece by piece and then
 * looks at the root element's name, while the answer encodes the original bytes, byte-order mark
 * included.
 */
#include "platform/pasted_picture.h"

#include "common/base64.h"
#include "common/text.h"
#include "files/media_files.h"

namespace corvane::platform {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void skip_space(std::string_view& text) {
  while (!text.empty() && is_xml_space(text.front())) {
    text.remove_prefix(1);
  }
}

// Drops `text` up to and including `end`; false when `end` never comes.
bool skip_past(std::string_view& text, std::string_view end) {
  // On false `text` is left as it was; callers treat that as an unterminated construct and reject
  // the document.
  const std::size_t at = text.find(end);
  if (at == std::string_view::npos) {
    return false;
  }
  text.remove_prefix(at + end.size());
  return true;
}

// Drops a document type declaration; its internal subset in brackets may
// hold ">" of its own.
bool skip_doctype(std::string_view& text) {
  const std::size_t close = text.find('>');
  const std::size_t open = text.find('[');
  // A bracket counts only when it comes before the first ">". With "[" at 14 and ">" at 30, that
  // ">" lies inside the subset, so the end is sought after "]".
  if (open != std::string_view::npos && open < close) {
    text.remove_prefix(open);
    return skip_past(text, "]") && skip_past(text, ">");
  }
  return skip_past(text, ">");
}

}  // namespace

bool is_svg_document(std::string_view bytes) {
  if (bytes.find('\0') != std::string_view::npos || !common::is_valid_utf8(bytes)) {
    return false;
  }
  std::string_view text = bytes;
  if (text.starts_with(kByteOrderMark)) {
    text.remove_prefix(kByteOrderMark.size());
  }
  // Each pass either shortens `text` or leaves the loop, so it ends.
  for (;;) {
    skip_space(text);
    bool skipped = true;
    if (text.starts_with("<?")) {
      skipped = skip_past(text, "?>");
    } else if (text.starts_with("<!--")) {
      skipped = skip_past(text, "-->");
    } else if (text.starts_with("<!DOCTYPE")) {
      skipped = skip_doctype(text);
    } else {
      break;
    }
    if (!skipped) {
      return false;
    }
  }
  constexpr std::string_view kRoot = "<svg";
  // The size test keeps the read of the following character in bounds when the text stops right
  // after the name.
  if (!text.starts_with(kRoot) || text.size() == kRoot.size()) {
    return false;
  }
  const char next = text[kRoot.size()];
  // The name must end here, so that an element called "svgfoo" is not accepted.
  return is_xml_space(next) || next == '>' || next == '/';
}

std::expected<json::Value, std::string> pasted_picture_answer(std::string_view target, std::string_view bytes) {
  if (bytes.empty()) {
    return json::Value(nullptr);
  }
  if (bytes.size() > files::kMaxImageBytes) {
    return std::unexpected(std::string(files::kImageTooLargeText));
  }
  if (target != kSvgPictureTarget || !is_svg_document(bytes)) {
    return std::unexpected(std::string(kNotSvgText));
  }
  json::Object answer;
  answer.push_back("type", json::Value(target));
  answer.push_back("dataBase64", json::Value(common::base64_encode(bytes)));
  return json::Value(std::move(answer));
}

}  // namespace corvane::platform
