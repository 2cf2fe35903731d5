/*
 * Turns the clipboard's raw HTML bytes into a JSON answer: pasted_page_answer checks for emptiness
 * and size, then pasted_page_text picks the encoding by the leading mark and decodes. Big-endian
 * text is byte-swapped and then takes the little-endian path.
 */
#include "platform/pasted_page.h"

#include <utility>

#include "common/text.h"
#include "import_export/spreadsheet/cell_values.h"

namespace corvane::platform {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

std::string from_utf16le(std::string_view units) {
  std::string text;
  import_export::spreadsheet::append_utf16le(text, units);
  return text;
}

std::string from_utf16be(std::string_view units) {
  // Clearing the lowest bit of the size drops an odd last byte: 5 bytes become 4, two whole units.
  std::string swapped(units.substr(0, units.size() & ~std::size_t{1}));
  for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) {
    std::swap(swapped[i], swapped[i + 1]);
  }
  return from_utf16le(swapped);
}

}  // namespace

std::optional<std::string> pasted_page_text(std::string_view bytes) {
  std::string text;
  // Neither FF nor FE can occur in UTF-8, so these marks cannot be mistaken for UTF-8 text.
  if (bytes.starts_with(kUtf16LeMark)) {
    text = from_utf16le(bytes.substr(kUtf16LeMark.size()));
  } else if (bytes.starts_with(kUtf16BeMark)) {
    text = from_utf16be(bytes.substr(kUtf16BeMark.size()));
  } else {
    if (bytes.starts_with(kUtf8Mark)) {
      bytes.remove_prefix(kUtf8Mark.size());
    }
    if (!common::is_valid_utf8(bytes)) {
      return std::nullopt;
    }
    text = bytes;
  }
  while (!text.empty() && text.back() == '\0') {
    text.pop_back();
  }
  // UTF-16 without its mark reads as UTF-8 with a NUL in every other byte.
  if (text.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  return text;
}

std::expected<json::Value, std::string> pasted_page_answer(std::string_view bytes) {
  if (bytes.empty()) {
    return json::Value(nullptr);
  }
  // The limit counts the clipboard's bytes before decoding; exactly 16777216 bytes still pass.
  if (bytes.size() > kMaxPastedPageBytes) {
    return std::unexpected(std::string(kPageTooLargeText));
  }
  auto text = pasted_page_text(bytes);
  if (!text) {
    return std::unexpected(std::string(kPageNotTextText));
  }
  return json::Value(std::move(*text));
}

}  // namespace corvane::platform
