#include "common/decimal.h"

#include <charconv>
#include <cmath>
#include <system_error>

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
  // from_chars takes no leading "+"; the grammar check above already holds.
  std::string_view digits = text;
  if (digits.front() == '+') {
    digits.remove_prefix(1);
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || end != digits.data() + digits.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace corvane::common
