/*
 * Checks the path from spectrum levels to peak labels: strict local maxima are found, refined by a
 * parabola through three points, ranked by level and turned into text. The quicker routines are
 * held to plainer ones on pseudo-random data: find_peaks to a scan written out here,
 * loudest_in_window to refine_peaks followed by loudest_peaks. Small hand-made cases pin the
 * edges, ties and flat tops. The automatic y range and the number of decimals in a label are
 * tested alongside.
 */
#include "analysis/peaks.h"
#include "support/reference_impl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace quenlit {
namespace {

using testing::find_peaks;

TEST(LabelPrecision, GivesTwoDigitsBelowTheBinWidth) {
  const double fs = 48000.0;
  const struct {
    int log2_n;
    int audio;
    int rf;
  } cases[] = {
      {10, 1, 4},
      {18, 3, 6},
      {21, 4, 7},
  };
  for (const auto& c : cases) {
    // For 2^10 the bin is 46.875 Hz wide: its leading digit is in the tens, so two digits further
    // end at one decimal. The same width is 0.046875 kHz, which takes four, hence the constant gap
    // of 3 between the columns.
    const double r = fs / std::ldexp(1.0, c.log2_n);
    EXPECT_EQ(label_precision(r, kAudioHz), c.audio) << "N = 2^" << c.log2_n;
    EXPECT_EQ(label_precision(r, kRfKhz), c.rf) << "N = 2^" << c.log2_n;
  }
  // Two digits below a leading digit in the thousands would end at the tens, a count of -1, which
  // is held at 0.
  EXPECT_EQ(label_precision(1000.0, kAudioHz), 0);  // never negative
}

// Peaks on an evenly spaced axis x = 0, 1, 2, ... for compact cases.
std::vector<Peak> peaks_on_unit_axis(const std::vector<double>& y, double v_min, double v_max) {
  std::vector<double> x(y.size());
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i);
  return find_peaks(x.data(), y.data(), y.size(), v_min, v_max);
}

// With a = -30, b = -20, g = -26 the vertex lies p = 0.5 * (a - g) / (a - 2b + g) = -2 / -16 =
// 0.125 bins to the right, and its level is b - 0.25 * (a - g) * p = -19.875. These values are
// exact in binary, so plain equality works.
TEST(FindPeaks, RefinesByAParabola) {
  const std::vector<double> x = {100.0, 110.0, 120.0};
  const std::vector<double> y = {-30.0, -20.0, -26.0};
  const auto found = find_peaks(x.data(), y.data(), 3, 0.0, 1000.0);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].x, 110.0 + 0.125 * 10.0);
  EXPECT_EQ(found[0].db, -19.875);
}

TEST(FindPeaks, TakesOnlyStrictInteriorMaximaInTheWindow) {
  const struct {
    const char* name;
    std::vector<double> y;
    double v_min;
    double v_max;
    std::vector<double> bins;  // own bins of the peaks expected, in order
  } cases[] = {
      {"two peaks", {0, 1, 5, 1, 5, 1, 0}, 0, 6, {2, 4}},
      {"window bounds on the peaks", {0, 1, 5, 1, 5, 1, 0}, 2, 4, {2, 4}},
      {"lower bound past a peak", {0, 1, 5, 1, 5, 1, 0}, 2.5, 4, {4}},
      {"upper bound short of a peak", {0, 1, 5, 1, 5, 1, 0}, 2, 3.9, {2}},
      {"window of one bin", {0, 1, 5, 1, 5, 1, 0}, 4, 4, {4}},
      {"window between bins", {0, 1, 5, 1, 5, 1, 0}, 2.1, 3.9, {}},
      {"window beyond the axis", {0, 1, 5, 1, 5, 1, 0}, -10, 100, {2, 4}},
      {"inverted window", {0, 1, 5, 1, 5, 1, 0}, 4, 2, {}},
      {"flat top", {0, 3, 3, 0}, 0, 3, {}},
      {"shoulder", {0, 3, 3, 2, 0}, 0, 4, {}},
      {"rising to the last point", {0, 1, 2, 3}, 0, 3, {}},
      {"falling from the first point", {3, 2, 1, 0}, 0, 3, {}},
      {"two points", {0, 1}, 0, 1, {}},
      {"no points", {}, 0, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = peaks_on_unit_axis(c.y, c.v_min, c.v_max);
    // Fatal on a mismatch, because the loop below indexes bins by the size of found.
    ASSERT_EQ(found.size(), c.bins.size());
    // The vertex over a strict maximum stays less than half a bin from that bin, so 0.5 identifies
    // the bin without fixing the refined position.
    for (std::size_t i = 0; i < found.size(); ++i) EXPECT_NEAR(found[i].x, c.bins[i], 0.5);
  }
}

TEST(FindPeaks, WindowTestsTheOwnBinNotTheRefinedPosition) {
  // The refined position, 1.7, lies left of the window [2, 2]; the bin counts.
  const auto found = peaks_on_unit_axis({0, 4, 5, 1}, 2, 2);
  ASSERT_EQ(found.size(), 1u);
  // p = 0.5 * (4 - 1) / (4 - 10 + 1) = -0.3, so the peak of bin 2 moves to 1.7; 0.3 has no exact
  // binary form, hence the few units of slack.
  EXPECT_DOUBLE_EQ(found[0].x, 1.7);
}

TEST(FindPeaks, MatchesAPlainScanForAnyWindow) {
  // The window is found by bisection; it must not lose or add a peak at its edges.
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> level(-100.0, 0.0);
  const std::size_t m = 2001;
  std::vector<double> x(m), y(m);
  for (std::size_t i = 0; i < m; ++i) {
    // Steps of 0.25 are exact in binary, so windows built from x[i] hit their bins exactly.
    x[i] = 100.0 + 0.25 * static_cast<double>(i);
    y[i] = std::round(level(rng));  // ties make flat tops too
  }
  auto plain_scan = [&](double v_min, double v_max) {
    std::vector<Peak> out;
    for (std::size_t i = 1; i + 1 < m; ++i) {
      // The window test is a negated "inside", so a NaN bound, which fails every comparison,
      // leaves the bin out. Written as "below or above" it would let the bin through.
      if (!(y[i] > y[i - 1] && y[i] > y[i + 1]) || !(v_min <= x[i] && x[i] <= v_max)) continue;
      const double a = y[i - 1], b = y[i], g = y[i + 1];
      const double p = 0.5 * (a - g) / (a - 2 * b + g);
      out.push_back({x[i] + p * (x[i] - x[i - 1]), b - 0.25 * (a - g) * p});
    }
    return out;
  };
  // Bounds on bins, between them and beyond the axis, plus a single bin, an inverted pair and a
  // NaN.
  const double windows[][2] = {
      {0, 1e9},        {x[0], x[m - 1]}, {x[1], x[m - 2]}, {x[2], x[2]},
      {x[7], x[500]},  {x[7] + 0.1, x[500] - 0.1},         {x[1000], x[999]},
      {x[m - 1], 1e9}, {-1e9, x[0]},     {300.0, 300.1},   {std::nan(""), 1e9},
  };
  for (const auto& w : windows) {
    SCOPED_TRACE(std::to_string(w[0]) + " .. " + std::to_string(w[1]));
    const auto expected = plain_scan(w[0], w[1]);
    const auto got = find_peaks(x.data(), y.data(), m, w[0], w[1]);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Bit-for-bit equality: find_peaks has to evaluate the parabola in the same order as the
      // scan above.
      EXPECT_EQ(got[i].x, expected[i].x);
      EXPECT_EQ(got[i].db, expected[i].db);
    }
  }
}

TEST(LoudestInWindow, RanksAsRefiningAllThenSortingWould) {
  // Tones over noise, with levels rounded so that ties occur among both.
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(-120.0, 6.0);
  const std::size_t m = 4001;
  std::vector<double> x(m), y(m);
  for (std::size_t i = 0; i < m; ++i) {
    x[i] = 0.5 * static_cast<double>(i);
    y[i] = std::round(noise(rng) * 4.0) / 4.0;
  }
  // Bins 700 and 701 are equal neighbours and form a flat top, so neither is a peak. The other
  // five tie at their bins, but their refined levels depend on the noise beside them.
  for (std::size_t i : {100u, 700u, 701u, 1500u, 2222u, 2500u, 3000u}) y[i] = -30.0;
  // Lopsided maxima whose vertex lies 5 dB above their top bin: they must not
  // be passed over for the level of that bin alone.
  for (std::size_t i : {1200u, 2600u, 3900u}) {
    const double top = i == 3900 ? -39.5 : -40.0;  // the last outranks the others
    y[i - 1] = top - 0.25;
    // For top = -40 the parabola gives p of about -0.495 and a level near -33.8 dB, the same for
    // bins 1200 and 2600. For bin 3900 it is about -33.3 dB.
    y[i] = top;
    y[i + 1] = -90.0;
  }
  const auto maxima = local_maxima(y.data(), m);
  // Over the full axis, k = 7 takes the five tones, then bin 3900, then one of the tied bins 1200
  // and 2600; from 350 to 1500, k = 5 takes four tones and again one of that pair. The earlier bin
  // has to win both times. The window 350 to 350 holds only bin 700, half of the flat top, so
  // nothing is found.
  const struct {
    double v_min, v_max;
    int k;
  } cases[] = {
      {0, 2000, 30}, {0, 2000, 1},   {0, 2000, 500}, {0, 2000, 7},   {350, 1500, 5}, {350, 350, 3},
      {1000, 10, 3}, {0, 2000, 0},   {0, 2000, -1},  {std::nan(""), 2000, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.v_min) + " .. " + std::to_string(c.v_max) + " k " +
                 std::to_string(c.k));
    std::vector<Peak> found;
    refine_peaks(x.data(), y.data(), maxima, c.v_min, c.v_max, found);
    const auto expected = loudest_peaks(found, c.k);
    const auto got = loudest_in_window(x.data(), y.data(), maxima, c.v_min, c.v_max, c.k);
    // any reports whether the window holds a peak at all, whatever k is: with k = 0 or -1 it is
    // still true while the list is empty.
    EXPECT_EQ(got.any, !found.empty());
    ASSERT_EQ(got.loudest.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(got.loudest[i].x, expected[i].x);
      EXPECT_EQ(got.loudest[i].db, expected[i].db);
    }
  }
}

TEST(LocalMaxima, AreTheStrictMaximaAndMirrorUnderReversal) {
  const std::vector<double> y = {5, 1, 3, 3, 2, 4, 1, 6, 0, 2, 7};
  const auto maxima = local_maxima(y.data(), y.size());
  EXPECT_EQ(maxima, (std::vector<std::uint32_t>{5, 7}));  // no ends, no flat top
  // Bin i moves to 10 - i: 5 stays where it is and 7 becomes 3, so the result is still in
  // ascending order.
  const std::vector<double> reversed(y.rbegin(), y.rend());
  EXPECT_EQ(local_maxima(reversed.data(), reversed.size()), (std::vector<std::uint32_t>{3, 5}));
  EXPECT_TRUE(local_maxima(y.data(), 2).empty());
}

TEST(LoudestPeaks, SortsByLevelKeepingOrderOfEqualLevels) {
  // Enough peaks that an unstable sort would reorder equal levels.
  std::vector<Peak> found;
  // Four levels, 0 to -30 dB, with 15 peaks each; the peaks of one level are 4 apart in x.
  for (int i = 0; i < 60; ++i) found.push_back({static_cast<double>(i), -10.0 * (i % 4)});

  const auto top = loudest_peaks(found, 20);
  ASSERT_EQ(top.size(), 20u);
  for (std::size_t i = 0; i < top.size(); ++i) {
    EXPECT_EQ(top[i].db, -10.0 * static_cast<double>(i / 15));
    // Rank 17, for example, is the third peak of the second level: -10 dB at x = 4 * 2 + 1 = 9.
    EXPECT_EQ(top[i].x, static_cast<double>(4 * (i % 15) + i / 15));
  }

  const auto all = loudest_peaks(found, 1000);
  ASSERT_EQ(all.size(), found.size());
  EXPECT_EQ(all.back().x, 59.0);

  EXPECT_TRUE(loudest_peaks(found, 0).empty());
  EXPECT_TRUE(loudest_peaks(found, -1).empty());
  EXPECT_TRUE(loudest_peaks({}, 5).empty());
}

TEST(AutoYRange, SpansTheLevelsInsideTheWindow) {
  const std::vector<double> x = {0, 1, 2, 3, 4, 5};
  const std::vector<double> y = {50, -60, -40, -10, -80, 90};

  const auto range = auto_y_range(x.data(), y.data(), x.size(), 1, 4);  // bounds included
  ASSERT_TRUE(range.has_value());
  // The levels inside run from -80 to -10; the range adds 5 dB below and 20 dB above. The 50 and
  // 90 at the ends lie outside the window and must not count.
  EXPECT_EQ(range->lower, -85.0);
  EXPECT_EQ(range->upper, 10.0);

  const auto single = auto_y_range(x.data(), y.data(), x.size(), 2.5, 3.5);
  ASSERT_TRUE(single.has_value());
  EXPECT_EQ(single->lower, -15.0);
  EXPECT_EQ(single->upper, 10.0);

  // No bin lies between 1.2 and 1.8, and without a level there is no range to give.
  EXPECT_FALSE(auto_y_range(x.data(), y.data(), x.size(), 1.2, 1.8).has_value());
  EXPECT_FALSE(auto_y_range(x.data(), y.data(), x.size(), 6, 9).has_value());
  EXPECT_FALSE(auto_y_range(x.data(), y.data(), x.size(), 4, 1).has_value());
  EXPECT_FALSE(auto_y_range(x.data(), y.data(), 0, 0, 9).has_value());
}

// When the peak and the current field agree after truncation to whole kilohertz, the label keeps
// only the part from the point on, while the status keeps the full number. 539.9999996 truncates
// to 539, not 540, so it is written in full even though it prints as 540.000000.
TEST(PeakText, ShortensRfLabelsInTheTunedKilohertz) {
  const struct {
    double fx;
    int prec;
    const char* current;
    std::optional<std::string> label;  // nothing: no text at all
    const char* status;
  } cases[] = {
      {539.9946, 6, "540", "539.994600", "539.994600"},
      {540.0012, 6, "540", ".001200", "540.001200"},
      {540.0012, 6, " 540.9 ", ".001200", "540.001200"},
      {-0.4, 3, "0", ".400", "-0.400"},        // both truncate to zero
      {0.25, 3, "", ".250", "0.250"},          // empty current reads as 0
      {-540.2, 1, "-540.5", ".2", "-540.2"},
      {539.9999996, 6, "540", "540.000000", "540.000000"},  // compared before rounding
      {540.4, 0, "541", "540", "540"},
      {540.4, 0, "540", std::nullopt, ""},    // nothing after a point to keep
      {540.0012, 6, "abc", std::nullopt, ""},
      {540.0012, 6, "540,0", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.fx) + " current \"" + c.current + '"');
    const auto text = peak_text(c.fx, c.prec, kRfKhz, c.current);
    ASSERT_EQ(text.has_value(), c.label.has_value());
    // Without a text there is nothing more to compare; the empty status in those rows is only a
    // filler.
    if (!text) continue;
    EXPECT_EQ(text->label, *c.label);
    EXPECT_EQ(text->status, c.status);
  }
}

TEST(PeakText, AudioModeIgnoresTheCurrentField) {
  // On the RF axis "abc" would suppress the text and "500" would shorten the label; here neither
  // has an effect.
  for (const char* current : {"", "abc", "500"}) {
    const auto text = peak_text(500.0123, 3, kAudioHz, current);
    ASSERT_TRUE(text.has_value()) << current;
    EXPECT_EQ(text->label, "500.012");
    EXPECT_EQ(text->status, "500.012");
  }
}

}  // namespace
}  // namespace quenlit
