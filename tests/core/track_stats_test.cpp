/*
 * Exercises the running statistics of a followed frequency, the status line built from them and
 * the thinned points for its plot. Readings enter TrackStats one at a time with their bin width; a
 * jump or an explicit break opens a new segment, and the figures then cover that segment alone.
 * Short sequences are compared with figures worked out by hand, a long one with a separate
 * two-pass computation. The point list is checked after each reading at a small size, then at the
 * end of a long run.
 */
#include "run/track_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace quenlit;

namespace {

// What must hold after the last reading, for the segment then current. One reading has no sd, and
// readings that share one time have no drift, so both may be empty.
struct Expect {
  std::size_t n;
  int segment;
  double mean;
  std::optional<double> sd;
  std::optional<double> drift;  // per minute
};

// t is in seconds and must be as long as f, since the loop takes its count from t and indexes
// both.
struct Sequence {
  const char* name;
  std::vector<double> t, f;
  // In the unit of f; the distance that counts as a jump is measured in these.
  double bin;
  Expect expect;
};

}  // namespace

// The rows close in on the jump limit: exactly 2 bins from the running mean stays, 2.25 bins
// (1003.0 against 1000.75) starts a segment. A return to an earlier frequency does not resume its
// old segment but opens a third.
TEST(TrackStats, KnownSequences) {
  const Sequence cases[] = {
      {"one reading", {0.0}, {1000.0}, 1.0, {1, 1, 1000.0, std::nullopt, std::nullopt}},
      {"steady tone", {0, 1, 2, 3}, {1000, 1000, 1000, 1000}, 1.0, {4, 1, 1000.0, 0.0, 0.0}},
      // Sample deviation (n - 1): 32/7; slope 34/42 Hz/s.
      {"textbook spread",
       {0, 1, 2, 3, 4, 5, 6, 7},
       {2, 4, 4, 4, 5, 5, 7, 9},
       10.0,
       {8, 1, 5.0, std::sqrt(32.0 / 7.0), 34.0 / 42.0 * 60.0}},
      // f = 500 + 0.003 t at uneven times: the slope is exact, the spread that
      // of the times (257.2/4) scaled by 0.003.
      {"uneven times, pure drift",
       {0, 1, 5, 6, 20},
       {500.0, 500.003, 500.015, 500.018, 500.06},
       1.0,
       {5, 1, 500.0192, 0.003 * std::sqrt(64.3), 0.18}},
      {"all at one time: no slope", {5, 5, 5}, {1, 2, 3}, 10.0, {3, 1, 2.0, 1.0, std::nullopt}},
      // 3.1 bins from the mean: another signal, whose own figures start afresh.
      {"jump starts a segment",
       {0, 1, 2, 3},
       {1000.0, 1000.1, 999.9, 1003.1},
       1.0,
       {1, 2, 1003.1, std::nullopt, std::nullopt}},
      {"two bins is no jump", {0, 1}, {1000.0, 1002.0}, 1.0, {2, 1, 1001.0, std::sqrt(2.0), 120.0}},
      // Measured from the running mean (1000.75), not from the first reading.
      {"jump from the running mean",
       {0, 1, 2},
       {1000.0, 1001.5, 1003.0},
       1.0,
       {1, 2, 1003.0, std::nullopt, std::nullopt}},
      {"near the running mean",
       {0, 1, 2},
       {1000.0, 1001.5, 1002.5},
       1.0,
       {3, 1, 1001.3333333333333, std::sqrt(1.5833333333333333), 75.0}},
      {"back to the first signal",
       {0, 1, 2, 3},
       {1000.0, 1010.0, 1000.0, 1000.2},
       1.0,
       {2, 3, 1000.1, std::sqrt(0.02), 12.0}},
  };
  for (const Sequence& c : cases) {
    SCOPED_TRACE(c.name);
    TrackStats s;
    for (std::size_t i = 0; i < c.t.size(); ++i) s.add(c.t[i], c.f[i], c.bin);
    EXPECT_EQ(s.count(), c.expect.n);
    EXPECT_EQ(s.segment(), c.expect.segment);
    EXPECT_DOUBLE_EQ(s.last(), c.f.back());
    EXPECT_NEAR(s.mean(), c.expect.mean, 1e-9);
    // Must stop the test on a mismatch, as the dereference below needs both optionals filled.
    ASSERT_EQ(s.sd().has_value(), c.expect.sd.has_value());
    if (c.expect.sd) {
      EXPECT_NEAR(*s.sd(), *c.expect.sd, 1e-9);
    }
    ASSERT_EQ(s.drift_per_minute().has_value(), c.expect.drift.has_value());
    if (c.expect.drift) {
      EXPECT_NEAR(*s.drift_per_minute(), *c.expect.drift, 1e-9);
    }
  }
}

TEST(TrackStats, BreakStartsASegmentEvenWithoutAJump) {
  TrackStats s;
  // add returns true when the reading opens a segment, as the first one does.
  EXPECT_TRUE(s.add(0.0, 1000.0, 1.0));
  EXPECT_FALSE(s.add(1.0, 1000.1, 1.0));
  s.break_segment();
  EXPECT_TRUE(s.add(2.0, 1000.2, 1.0));
  EXPECT_EQ(s.segment(), 2);
  EXPECT_EQ(s.count(), 1u);
  // Segment 1 had gone down to 1000.0, so this shows that the extremes start afresh too.
  EXPECT_DOUBLE_EQ(s.min(), 1000.2);
  EXPECT_FALSE(s.add(3.0, 1000.0, 1.0));
  EXPECT_DOUBLE_EQ(s.min(), 1000.0);
  EXPECT_DOUBLE_EQ(s.max(), 1000.2);
}

// A day of readings of a 14 MHz carrier in kHz, spread 1e-7 and drifting (bins
// of 1e-6 kHz, so that it stays one segment): the
// sums of squares of a plain accumulation would lose every digit that matters;
// against a two-pass computation in long double.
TEST(TrackStats, KeepsTheLastDigitsOverADayOfReadings) {
  constexpr int kReadings = 1'000'000;
  // A fixed seed, so that repeated runs see the same noise.
  std::mt19937_64 rng(3);
  std::normal_distribution<double> noise(0.0, 1e-7);
  std::vector<double> t(kReadings), f(kReadings);
  TrackStats s;
  for (int i = 0; i < kReadings; ++i) {
    // A million steps of 0.0864 s make 86400 s, one day.
    t[i] = i * 0.0864;
    f[i] = 14100.123456 + 2e-12 * t[i] + noise(rng);
    s.add(t[i], f[i], 1e-6);
  }
  // The means come first, so that the second pass squares only small deviations. The square of
  // 14100 is about 2e8, where doubles lie some 3e-8 apart, while the squared deviations are near
  // 1e-14.
  long double mt = 0, mf = 0;
  for (int i = 0; i < kReadings; ++i) {
    mt += t[i];
    mf += f[i];
  }
  mt /= kReadings;
  mf /= kReadings;
  long double stt = 0, sff = 0, stf = 0;
  for (int i = 0; i < kReadings; ++i) {
    stt += (t[i] - mt) * (t[i] - mt);
    sff += (f[i] - mf) * (f[i] - mf);
    stf += (t[i] - mt) * (f[i] - mf);
  }
  // After a split, s would describe only the later readings and could not be compared with sums
  // over all of them.
  ASSERT_EQ(s.segment(), 1);
  EXPECT_NEAR(s.mean(), static_cast<double>(mf), 1e-11);
  EXPECT_NEAR(*s.sd(), static_cast<double>(std::sqrt(sff / (kReadings - 1))), 1e-13);
  EXPECT_NEAR(*s.drift_per_minute(), static_cast<double>(stf / stt * 60), 1e-14);
}

// sd and drift carry two decimals more than the readout: with 3, sd shows as 0.01414. A missing
// figure becomes a dash, drift has its sign written out, and the segment is named only from the
// second on.
TEST(TrackLine, ShowsTheFiguresWithTheReadoutsDecimals) {
  struct Case {
    const char* name;
    std::vector<double> t, f;
    int decimals;
    const char* line;
  } const cases[] = {
      {"no reading yet", {}, {}, 3, "Track: n=0 | run.csv"},
      {"one reading",
       {0},
       {1000.0134},
       3,
       "Track: n=1 | last 1000.013 | mean 1000.013 | sd - | drift - | run.csv"},
      {"two readings a minute apart",
       {0, 60},
       {1000.0, 1000.02},
       3,
       "Track: n=2 | last 1000.020 | mean 1000.010 | sd 0.01414 | drift +0.02000/min | run.csv"},
      {"falling",
       {0, 30},
       {540.0013, 540.0012},
       6,
       "Track: n=2 | last 540.001200 | mean 540.001250 | sd 0.00007071 | drift -0.00020000/min | "
       "run.csv"},
      {"second segment",
       {0, 1, 2, 3},
       {700.0, 700.1, 750.0, 750.2},
       1,
       "Track: n=2 | last 750.2 | mean 750.1 | sd 0.141 | drift +12.000/min | segment 2 | run.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrackStats s;
    for (std::size_t i = 0; i < c.t.size(); ++i) s.add(c.t[i], c.f[i], 1.0);
    EXPECT_EQ(track_line(s, c.decimals, "run.csv"), c.line);
  }
}

// With room for 4, reading 3 would be the fourth kept point, so every second one goes: 0 and 2
// stay, and 3 shows as the newest. Reading 6 fills the list again and leaves 0 and 4. The newest
// appears even when it is off the grid, and gives way to the next.
TEST(TrackPoints, ThinsToAFixedNumberAndAlwaysShowsTheNewest) {
  TrackPoints track(4);
  const auto times = [&] {
    std::vector<double> out;
    for (const auto& p : track.points()) out.push_back(p.t);
    return out;
  };
  const std::vector<std::vector<double>> expected = {
      {0}, {0, 1}, {0, 1, 2}, {0, 2, 3}, {0, 2, 4}, {0, 2, 4, 5}, {0, 4, 6}, {0, 4, 7}, {0, 4, 8},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    track.add({static_cast<double>(i), 0.0, 0.0});
    EXPECT_EQ(times(), expected[i]) << "after reading " << i;
  }
  track.clear();
  EXPECT_TRUE(track.points().empty());
  // The spacing must go back to 1, or a new track would begin already thinned.
  EXPECT_EQ(track.stride(), 1u);
}

// A day at 2^10 frames is millions of spectra: the plot still gets a bounded,
// evenly spaced set from the first reading to the newest.
TEST(TrackPoints, ADayOfSpectraStaysBounded) {
  TrackPoints track(1024);
  constexpr std::uint64_t kReadings = 3'700'000;
  for (std::uint64_t i = 0; i < kReadings; ++i) track.add({static_cast<double>(i), 1.0, 1.0});
  const auto points = track.points();
  // One more than the limit, for a newest reading that lies off the grid.
  ASSERT_LE(points.size(), 1025u);
  // Thinning drops every second point, so about half the limit remains at the least.
  ASSERT_GE(points.size(), 512u);
  EXPECT_EQ(points.front().t, 0.0);
  EXPECT_EQ(points.back().t, static_cast<double>(kReadings - 1));
  const double stride = static_cast<double>(track.stride());
  // Leaves out the last gap, which may be shorter because the newest point need not lie on the
  // grid.
  for (std::size_t i = 0; i + 1 < points.size() - 1; ++i) {
    EXPECT_EQ(points[i + 1].t - points[i].t, stride) << i;
  }
}
