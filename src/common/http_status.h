// The standard reason phrases of HTTP status codes, for texts that name a
// status the way the protocol's documents do ("302 Found"), whatever wording
// the server sent.
#pragma once

#include <string_view>

namespace corvane::common {

// The reason phrase of `status` ("Not Found" for 404), or "<unknown status
// code>" for a code without a registered phrase.
std::string_view http_reason_phrase(long status);

}  // namespace corvane::common
