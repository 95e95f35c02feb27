/*
 * Pins the exact text that the number formatters return, from ordinary rounding to the limits of
 * double and int64. Most tests walk a table of inputs and expected strings and stream the input
 * into the failure message, so that the failing row can be told. The locale test formats while a
 * comma locale is held, and skips where none is installed.
 */
#include "analysis/text_format.h"

#include <gtest/gtest.h>

#include "support/comma_locale.h"

#include <clocale>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quenlit {
namespace {

TEST(FormatFixed, RoundsTheExactBinaryValue) {
  const struct {
    double value;
    int decimals;
    std::string text;
  } cases[] = {
      {0.18310546875, 2, "0.18"},
      {5.4613333, 2, "5.46"},
      {0.125, 2, "0.12"},  // exact tie: to even
      {0.375, 2, "0.38"},  // exact tie: to even
      {2.5, 0, "2"},
      {3.5, 0, "4"},
      {1.005, 2, "1.00"},  // stored just below 1.005
      {123.456, 0, "123"},
      {539.9946, 6, "539.994600"},
      {-0.4, 3, "-0.400"},
      {-0.0, 3, "-0.000"},
      {-0.0001, 3, "-0.000"},
      {1e21, 1, "1000000000000000000000.0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_fixed(c.value, c.decimals), c.text) << c.value << " at " << c.decimals;
}

TEST(FormatFixed, HandlesExtremeValues) {
  const double max = std::numeric_limits<double>::max();
  const std::string big = format_fixed(-max, 30);
  // A sign, the 309 integer digits of the largest double, the point and 30 decimals: 341
  // characters, so a short fixed buffer would not do.
  EXPECT_EQ(big.size(), 1u + 309u + 1u + 30u);
  EXPECT_EQ(big.substr(0, 18), "-17976931348623157");
  EXPECT_EQ(format_fixed(4.9e-324, 3), "0.000");
  // Never passed on purpose, but must not bring the program down.
  EXPECT_FALSE(format_fixed(std::numeric_limits<double>::quiet_NaN(), 2).empty());
  EXPECT_FALSE(format_fixed(-std::numeric_limits<double>::infinity(), 2).empty());
}

TEST(FormatFixed, UsesAPointInEveryLocale) {
  const testing::CommaLocale comma_locale;
  // Without such a locale the check below would pass and prove nothing.
  if (!comma_locale.active()) GTEST_SKIP() << "no locale with a decimal comma installed";
  EXPECT_EQ(format_fixed(1.5, 1), "1.5");
}

// Trimming stops at the point: 7040.000000 becomes 7040 and keeps its own last zero. Unlike
// format_fixed, a negative value that rounds to zero loses its sign.
TEST(FormatTrimmed, DropsTrailingZerosAndABarePoint) {
  const struct {
    double value;
    int decimals;
    const char* text;
  } cases[] = {{7040.125, 6, "7040.125"}, {7040.0, 6, "7040"}, {-0.0000001, 3, "0"},
               {0.5, 0, "0"}, {1234.5678, 2, "1234.57"}, {-2.50, 3, "-2.5"}};
  for (const auto& c : cases) EXPECT_EQ(format_trimmed(c.value, c.decimals), c.text) << c.value;
}

// The decimals follow from the value before rounding: 9.96e-4 gets five, and rounding up then
// shows three digits, 0.00100. Integer digits are never cut, so 1234 stays whole.
TEST(FormatUncertainty, TwoSignificantDigitsAndNothingWhenUnknown) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{0.00123, "0.0012"}, {1.5, "1.5"}, {23.4, "23"}, {1234.0, "1234"}, {9.96e-4, "0.00100"},
               {1.2e-11, "0.000000000012"}, {1e-20, "0.000000000000000"}, {0.0, ""}, {-1.0, ""},
               {std::numeric_limits<double>::quiet_NaN(), ""}, {std::numeric_limits<double>::infinity(), ""}};
  for (const auto& c : cases) EXPECT_EQ(format_uncertainty(c.value), c.text) << c.value;
}

// The sign does not count towards a group, so -999 has no comma. The lowest int64 has no positive
// counterpart, so negating it in that type would overflow.
TEST(GroupThousands, PutsACommaBetweenGroupsOfThree) {
  const struct {
    std::int64_t value;
    std::string text;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {1024, "1,024"},
      {100000, "100,000"},
      {262144, "262,144"},
      {2097152, "2,097,152"},
      {-999, "-999"},
      {-1000, "-1,000"},
      {std::numeric_limits<std::int64_t>::max(), "9,223,372,036,854,775,807"},
      {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"},
  };
  for (const auto& c : cases) EXPECT_EQ(group_thousands(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace quenlit
