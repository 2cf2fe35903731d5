#include "extensions/dialog_text.h"

#include <algorithm>
#include <cstdint>

#include <unicode/utf8.h>

#include "common/text.h"

namespace corvane::extensions {

namespace {

constexpr std::string_view kUnnamed = "(unnamed)";
constexpr std::uint32_t kReplacementCharacter = 0xFFFD;
constexpr std::size_t kMaxSequence = 4;

struct CodeRange {
  char32_t first;
  char32_t last;
};

// Control characters, direction marks, embeddings, overrides and isolates, and
// the line and paragraph separators (which a dialog draws as line breaks).
constexpr CodeRange kDropped[] = {
    {0x0000, 0x001F}, {0x007F, 0x009F}, {0x061C, 0x061C}, {0x200E, 0x200F},
    {0x2028, 0x2029}, {0x202A, 0x202E}, {0x2066, 0x2069},
};

bool dropped(char32_t c) {
  for (const auto& range : kDropped) {
    if (c >= range.first && c <= range.last) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string sanitize_dialog_text(std::string_view text, std::size_t max_chars) {
  std::string kept;
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size() && count < max_chars) {
    // Decodes within the longest sequence's reach, so that the indexes stay
    // small whatever the length of the text.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + pos);
    const auto window = static_cast<std::int32_t>(std::min(kMaxSequence, text.size() - pos));
    std::int32_t step = 0;
    UChar32 c = 0;
    U8_NEXT(bytes, step, window, c);
    pos += static_cast<std::size_t>(step);
    // An ill-formed sequence is shown as the replacement character.
    const auto code = c < 0 ? kReplacementCharacter : static_cast<std::uint32_t>(c);
    if (dropped(static_cast<char32_t>(code))) {
      continue;
    }
    common::append_utf8(kept, code);
    ++count;
  }
  const std::string_view trimmed = common::trim(kept);
  return trimmed.empty() ? std::string(kUnnamed) : std::string(trimmed);
}

}  // namespace corvane::extensions
