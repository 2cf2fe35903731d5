// Cleaning a text that comes from outside (a note title, a plugin name) before
// it is shown in a native dialog.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::extensions {

// Drops the control characters (below U+0020, U+007F to U+009F), the
// direction marks and embeddings (U+061C, U+200E, U+200F, U+202A to U+202E,
// U+2066 to U+2069) and the line and paragraph separators (U+2028, U+2029),
// keeps the first `max_chars` characters left, trims white space at both ends,
// and answers "(unnamed)" when nothing is left.
std::string sanitize_dialog_text(std::string_view text, std::size_t max_chars);

}  // namespace corvane::extensions
