/*
 * Pins down how read_number turns text into a double: what it accepts, how it rounds, and what
 * yields an empty optional. Values are compared exactly, not within a tolerance, so the nearest
 * double is required. The two ends of the range differ: too large a number is refused, while too
 * small a one still gives a subnormal or a signed zero.
 */
#include "analysis/number.h"

#include <gtest/gtest.h>

#include "support/comma_locale.h"

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace quenlit {
namespace {

struct Readable {
  std::string text;
  double value;
};

TEST(ReadNumber, AcceptsTheDecimalGrammar) {
  const std::vector<Readable> cases = {
      {"5", 5.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"00012", 12.0},
      {"+7", 7.0},
      {"-3E-1", -0.3},
      {"1e+2", 100.0},
      {"2.5e0", 2.5},
      {" \t+1.25e+2\t ", 125.0},
      {"540.0012", 540.0012},
      {"0.1", 0.1},
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      {"0.0001e312", 1e308},  // leading zeros do not fool the range check
      {"0e999999999999999999999", 0.0},
  };
  for (const auto& c : cases) {
    const auto got = read_number(c.text);
    ASSERT_TRUE(got.has_value()) << '"' << c.text << '"';
    EXPECT_EQ(*got, c.value) << '"' << c.text << '"';
  }
}

TEST(ReadNumber, RoundsCorrectly) {
  // 2^53 + 1 lies halfway between two doubles: ties go to even; any digit
  // further on breaks the tie upwards.
  EXPECT_EQ(read_number("9007199254740993"), 9007199254740992.0);
  EXPECT_EQ(read_number("9007199254740993.0000000000000001"), 9007199254740994.0);
  // Just below the smallest normal double, about 2.2250738585072014e-308, so the result has to be
  // a correctly rounded subnormal.
  EXPECT_EQ(read_number("2.2250738585072011e-308"), 2.2250738585072011e-308);
}

TEST(ReadNumber, UnderflowIsZeroOrSubnormal) {
  const struct {
    std::string text;
    double value;
    bool negative;
  } cases[] = {
      {"1e-400", 0.0, false},
      {"-1e-400", 0.0, true},
      {"1000e-327", 0.0, false},  // a large mantissa still underflows
      {"4e-320", 4e-320, false},
      {"-0", 0.0, true},
  };
  for (const auto& c : cases) {
    const auto got = read_number(c.text);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, c.value) << c.text;
    // -0.0 == 0.0 holds, so the comparison above cannot see a lost minus sign; signbit can.
    EXPECT_EQ(std::signbit(*got), c.negative) << c.text;
  }
}

TEST(ReadNumber, RejectsEverythingElse) {
  // Held as std::string because the last entry has a NUL after its 5: the explicit length 2 keeps
  // it, where a C string would end early and read as a valid "5".
  const std::vector<std::string> cases = {
      "",        " ",         "\t",      ".",        "+",        "-",     "+.",
      "e5",      ".e5",       "1e",      "1e+",      "1e-",      "1e5.5", "1.2.3",
      "--1",     "+-1",       "1-",      "inf",      "-inf",     "nan",   "Infinity",
      "0x10",    "0x1p3",     "1_000",   "1,5",      "1 000",    "1. 5",  "1 e5",
      "\n5",     "5\n",       "5\r",     "1d5",      "5kHz",     "\xd9\xa1\xd9\xa2",  // Arabic-Indic 12
      "\xef\xbc\x95",  // fullwidth 5
      "1e999",   "-1e999",    "1.8e308", "0.001e312", std::string("5\0", 2),
  };
  for (const auto& text : cases) EXPECT_FALSE(read_number(text).has_value()) << '"' << text << '"';
}

TEST(ReadNumber, IgnoresTheLocale) {
  // A named object, so it lives until the end of the test and spans both calls below.
  const testing::CommaLocale comma_locale;
  if (!comma_locale.active()) GTEST_SKIP() << "no locale with a decimal comma installed";
  EXPECT_EQ(read_number("1.5"), 1.5);
  EXPECT_FALSE(read_number("1,5").has_value());
}

}  // namespace
}  // namespace quenlit
