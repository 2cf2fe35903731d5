/*
 * Checks which texts parse_finite_decimal takes: an optional sign, digits with an optional point,
 * an optional exponent, and a finite result. Anything else, surrounding spaces included, gives
 * nullopt.
 */
#include "common/decimal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace corvane::common {
namespace {

TEST(Decimal, AcceptsTheGrammarAndFiniteValuesOnly) {
  struct Case {
    std::string_view text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"12.5", 12.5},    {"-3", -3.0},      {"+4", 4.0},     {".5", 0.5},     {"5.", 5.0},
      {"1e3", 1000.0},   {"1E-2", 0.01},    {"-2.5e+1", -25.0}, {"0", 0.0},   {"007", 7.0},
      {"1e-400", 0.0},          // too small for a double: rounds to zero
      {"1e400", std::nullopt},  // a literal, but not finite
      {"-1e400", std::nullopt}, {"inf", std::nullopt},  {"NaN", std::nullopt},
      {"infinity", std::nullopt}, {"0x1p3", std::nullopt}, {" 12", std::nullopt},
      {"12 ", std::nullopt},    {"", std::nullopt},     {".", std::nullopt},
      {"+", std::nullopt},      {"1e", std::nullopt},   {"1e+", std::nullopt},
      {"e5", std::nullopt},     {"12,5", std::nullopt}, {"1.2.3", std::nullopt},
      {"--1", std::nullopt},    {"+-1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Compares optionals, so a refused text and a parsed 0.0 stay distinct.
    EXPECT_EQ(parse_finite_decimal(c.text), c.value);
  }
  // Grammar and range are separate questions: "1e400" is well formed, though parse_finite_decimal
  // refuses it because its value is not finite.
  EXPECT_TRUE(is_decimal_literal("1e400"));
  EXPECT_FALSE(is_decimal_literal("inf"));
}

}  // namespace
}  // namespace corvane::common
