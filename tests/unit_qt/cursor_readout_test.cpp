/*
 * Checks the level read off a trace at a cursor position, and the text made from a position and
 * level.
 */
#include "display/cursor_readout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace quenlit {
namespace {

TEST(CursorReadout, LevelIsTheLineBetweenTheTracePoints) {
  const std::vector<double> x{10.0, 20.0, 30.0, 40.0};
  const std::vector<double> y{-50.0, -10.0, -30.0, -30.0};
  // 27.5 lies three quarters of the way from -10 down to -30, hence -25; positions just past
  // either end, or NaN, give no level.
  const struct {
    double at;
    std::optional<double> level;
  } cases[] = {
      {10.0, -50.0}, {15.0, -30.0}, {20.0, -10.0}, {27.5, -25.0},
      {40.0, -30.0}, {35.0, -30.0}, {9.999, std::nullopt}, {40.001, std::nullopt},
      {std::nan(""), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(trace_level_at(x, y, c.at), c.level) << c.at;
  EXPECT_EQ(trace_level_at({}, {}, 1.0), std::nullopt);
  EXPECT_EQ(trace_level_at({5.0}, {-3.0}, 5.0), std::optional<double>(-3.0));
}

TEST(CursorReadout, TextHasTheUnitAndDecimalsOfTheAxis) {
  EXPECT_EQ(cursor_text(999.96, -23.44, 1, false), "1000.0 Hz   -23.4 dB");
  // At one decimal, -0.04 rounds to zero but keeps its minus sign.
  EXPECT_EQ(cursor_text(540.00123, -0.04, 6, true), "540.001230 kHz   -0.0 dB");
}

}  // namespace
}  // namespace quenlit
