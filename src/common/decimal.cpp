#include "common/decimal.h"

#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <string>

namespace corvane::common {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The position after a run of digits starting at `i`.
std::size_t skip_digits(std::string_view text, std::size_t i) {
  while (i < text.size() && is_digit(text[i])) {
    ++i;
  }
  return i;
}

}  // namespace

bool is_decimal_literal(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    ++i;
  }
  const std::size_t integer_end = skip_digits(text, i);
  std::size_t digits = integer_end - i;
  i = integer_end;
  if (i < text.size() && text[i] == '.') {
    const std::size_t fraction_end = skip_digits(text, i + 1);
    digits += fraction_end - (i + 1);
    i = fraction_end;
  }
  if (digits == 0) {
    return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      ++i;
    }
    const std::size_t exponent_end = skip_digits(text, i);
    if (exponent_end == i) {
      return false;
    }
    i = exponent_end;
  }
  return i == text.size();
}

std::optional<double> parse_finite_decimal(std::string_view text) {
  if (!is_decimal_literal(text)) {
    return std::nullopt;
  }
  // The grammar already holds, so the C conversion reads the whole text. It is
  // used in the "C" locale, whatever the process's locale, because it rounds
  // correctly and turns a literal too small for a double into 0 (or a
  // subnormal) where from_chars reports it out of range.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  const std::string copy(text);
  const double value = strtod_l(copy.c_str(), nullptr, c_locale);
  if (!std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace corvane::common
