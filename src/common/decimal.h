// The one grammar for "a decimal floating-point number" that imports and
// exports accept from text cells: an optional sign ("+" or "-"), digits with
// an optional decimal point and at least one digit (".5" and "5." both count),
// and an optional exponent ("e" or "E", an optional sign, at least one digit).
// Nothing may stand around it: no blanks, no hexadecimal, no "inf" or "nan".
#pragma once

#include <optional>
#include <string_view>

namespace corvane::common {

// Whether the whole text matches the grammar above.
bool is_decimal_literal(std::string_view text);

// The value of a text that matches the grammar and is finite as a double;
// nullopt for anything else, including literals that overflow ("1e400").
// Locale-independent; any thread.
std::optional<double> parse_finite_decimal(std::string_view text);

}  // namespace corvane::common
