// Number formatting shared by the writer and by `describe`; private to the JSON
// module.
#pragma once

#include <string>

namespace corvane::json::detail {

// Appends `v` in the writer's form: the shortest digits that read back to the
// same double, as plain decimal for moderate magnitudes ("0.1", "2.0",
// "1000000000000000.0") and in exponent form otherwise ("1e21", "1.5e-7").
// REQUIRES: `v` is finite.
void append_double(std::string& out, double v);

// Appends `v` as the shortest round-trip digits in plain decimal form, never
// with an exponent, with ".0" added when the text has no decimal point
// ("5.0", "1000.0", "0.0000001"). Non-finite values give "NaN", "inf", "-inf".
void append_plain_double(std::string& out, double v);

}  // namespace corvane::json::detail
