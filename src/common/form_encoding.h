// application/x-www-form-urlencoded text: encoding a list of fields (a query
// or a POST body) and decoding one back into fields; and the file:// URI of a
// local path.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::common {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// One value: letters, digits and "*-._" stay, a space becomes "+", every
// other byte "%XX" (upper-case hex).
std::string form_encode(std::string_view value);
// "name=value" pairs joined by "&", in the given order.
std::string form_encode(const FormFields& fields);
// Splits at "&" (empty pieces skipped) and the first "=", turning "+" into a
// space and decoding "%XX"; a "%" not followed by two hex digits stays as it
// is. Fields keep their order, repeats included.
FormFields form_decode(std::string_view text);

// "file://" + `absolute_path` with every byte but letters, digits, "/" and
// "-._~" written "%XX" (upper-case hex).
std::string file_uri(std::string_view absolute_path);

}  // namespace corvane::common
