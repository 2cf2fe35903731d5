// UTF-8 checks and the lossy reading of bytes that need not be UTF-8 (file
// names, stored text, another program's output).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::common {

// The length of the longest prefix of `bytes` that is well-formed UTF-8.
std::size_t valid_utf8_prefix(std::string_view bytes);
// `bytes` as UTF-8 with each maximal invalid subsequence replaced by one
// U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// The same, reusing the text's storage when it is well-formed already.
std::string lossy_utf8_reusing(std::string&& bytes);
// Whether lossy_utf8 would give `bytes` back unchanged.
bool well_formed_utf8(std::string_view bytes);

}  // namespace corvane::common
