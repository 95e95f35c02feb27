#include "run/tracks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/estimator.h"
#include "run/allan.h"

using namespace quenlit;

namespace {

constexpr double kFloorDb = -100.0;

struct Tone {
  double bin;  // may fall between bins
  double db;   // at its centre
};

// A trace of `bins` points, `width` Hz apart from 0 Hz, with a floor and each
// tone as a narrow lobe: strict maxima only where the tones are.
Trace make_trace(std::vector<Tone> tones, int bins = 2000, double width = 0.25) {
  auto x = std::make_shared<std::vector<double>>(bins);
  auto y = std::make_shared<std::vector<double>>(bins, kFloorDb);
  for (int k = 0; k < bins; ++k) (*x)[k] = k * width;
  for (const Tone& t : tones) {
    for (int k = 0; k < bins; ++k) {
      const double d = k - t.bin;
      if (std::fabs(d) < 2.0) (*y)[k] = std::max((*y)[k], t.db - 6.0 * d * d);
    }
  }
  Trace tr;
  tr.maxima = std::make_shared<std::vector<std::uint32_t>>(local_maxima(y->data(), y->size()));
  tr.x = x;
  tr.y = y;
  tr.bin_res = width;
  tr.fft_len = 2 * (bins - 1);
  return tr;
}

}  // namespace

// The following rule: what a track at 100 Hz (bin 400) reads, 5 bins wide.
TEST(TrackFollowing, TakesItsOwnCarrierAndNothingElse) {
  struct Case {
    const char* what;
    std::vector<Tone> tones;
    std::optional<double> mean_level;
    std::optional<double> reads;  // Hz
  } cases[] = {
      {"on its bin", {{400, -30}}, std::nullopt, 100.0},
      {"drifted within the half-width", {{404, -30}}, -30.0, 101.0},
      {"jumped outside it", {{406, -30}}, -30.0, std::nullopt},
      {"a louder neighbour just outside", {{401, -40}, {406, -10}}, -40.0, 100.25},
      {"the louder of two inside", {{397, -40}, {402, -20}}, -30.0, 100.5},
      {"faded by 19 dB", {{400, -49}}, -30.0, 100.0},
      {"faded by 21 dB", {{400, -51}}, -30.0, std::nullopt},
      {"nothing there", {}, -30.0, std::nullopt},
  };
  for (const Case& c : cases) {
    const Trace t = make_trace(c.tones);
    const std::optional<Peak> p = follow_peak(t, 100.0, 5 * 0.25, c.mean_level, false);
    ASSERT_EQ(p.has_value(), c.reads.has_value()) << c.what;
    if (c.reads) {
      EXPECT_NEAR(p->x, *c.reads, 1e-9) << c.what;
    }
  }
}

TEST(TrackFollowing, PlacesByTheEstimatorInUse) {
  // A lobe off its bin centre: parabola and exact estimator place it apart.
  auto x = std::make_shared<std::vector<double>>();
  auto y = std::make_shared<std::vector<double>>();
  for (int k = 0; k < 64; ++k) {
    x->push_back(k);
    y->push_back(k == 20 ? -20.0 : k == 21 ? -23.0 : k == 19 ? -28.0 : kFloorDb);
  }
  Trace t;
  t.x = x;
  t.y = y;
  t.maxima = std::make_shared<std::vector<std::uint32_t>>(local_maxima(y->data(), y->size()));
  t.fft_len = 126;
  const double parabola = 20.0 + 0.5 * (-28.0 + 23.0) / (-28.0 + 40.0 - 23.0);
  EXPECT_DOUBLE_EQ(follow_peak(t, 20.0, 3.0, std::nullopt, false)->x, parabola);
  const auto exact = exact_peak_at(x->data(), y->data(), 20, 126);
  ASSERT_TRUE(exact);
  EXPECT_DOUBLE_EQ(follow_peak(t, 20.0, 3.0, std::nullopt, true)->x, exact->x);
  EXPECT_NE(exact->x, parabola);
}

TEST(TrackFollowing, PinsTheListedPeakNearestOrTheLargestMaximumNear) {
  const Trace t = make_trace({{400, -30}, {420, -50}, {430, -20}});
  const std::vector<Peak> listed{{100.0, -30}, {107.5, -20}};
  EXPECT_EQ(pin_target(t, listed, 101.0, 2.0, false), 100.0);
  EXPECT_EQ(pin_target(t, listed, 106.0, 2.0, false), 107.5);
  // Not listed, but the largest maximum within reach.
  EXPECT_EQ(pin_target(t, listed, 104.5, 1.0, false), 105.0);
  EXPECT_FALSE(pin_target(t, listed, 120.0, 1.0, false));
}

TEST(TrackFigures, MatchHandComputedValues) {
  Figures f;
  EXPECT_FALSE(f.sd());
  for (auto [t, v] : {std::pair{0.0, 10.0}, {60.0, 12.0}, {120.0, 14.0}, {180.0, 12.0}}) f.add(t, v);
  EXPECT_EQ(f.count(), 4u);
  EXPECT_DOUBLE_EQ(f.last(), 12.0);
  EXPECT_DOUBLE_EQ(f.mean(), 12.0);
  EXPECT_NEAR(*f.sd(), std::sqrt(8.0 / 3.0), 1e-12);
  EXPECT_NEAR(*f.standard_error(), std::sqrt(8.0 / 3.0) / 2.0, 1e-12);
  // Slope 240 / 18000 per second.
  EXPECT_NEAR(*f.drift_per_minute(), 0.8, 1e-12);
}

TEST(TrackFigures, KeepTheLastDigitsOfALargeCarrier) {
  Figures f;
  for (int i = 0; i < 100000; ++i) f.add(i, 14074.0 + ((i % 2) ? 1e-7 : -1e-7));
  EXPECT_NEAR(f.mean() - 14074.0, 0.0, 1e-11);
  EXPECT_NEAR(*f.sd(), 1e-7, 1e-11);
}

TEST(TrackSet, NamesAndLimits) {
  TrackSet s;
  EXPECT_EQ(s.pin(TrackRole::kUnknown, 10.0, kAudioHz), "U1");
  EXPECT_EQ(s.pin(TrackRole::kUnknown, 20.0, kAudioHz), "U2");
  EXPECT_EQ(s.pin(TrackRole::kReference, 30.0, kAudioHz), "Ref");
  EXPECT_EQ(s.pin(TrackRole::kUnknown, 40.0, kAudioHz), "U3");
  EXPECT_FALSE(s.can_pin(TrackRole::kUnknown));
  EXPECT_FALSE(s.pin(TrackRole::kUnknown, 50.0, kAudioHz));
  // A second reference takes the first one's place.
  EXPECT_EQ(s.pin(TrackRole::kReference, 60.0, kAudioHz), "Ref");
  ASSERT_EQ(s.tracks().size(), 4u);
  EXPECT_EQ(s.tracks()[0].frequency, 60.0);
  EXPECT_TRUE(s.remove("U2"));
  EXPECT_FALSE(s.remove("U2"));
  EXPECT_EQ(s.pin(TrackRole::kUnknown, 70.0, kAudioHz), "U2");
  std::vector<std::string> names;
  for (const Track& t : s.tracks()) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Ref", "U1", "U2", "U3"}));
}

namespace {

// A reference near 250 Hz and an unknown near 375 Hz on a common drift; the
// unknown's own offsets are `offsets` bins, one mean each, on 0.25 Hz bins.
TrackSet follow_pair(const std::vector<int>& offsets) {
  TrackSet s;
  s.pin(TrackRole::kReference, 250.0, kAudioHz);
  s.pin(TrackRole::kUnknown, 375.0, kAudioHz);
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    const double drift = static_cast<double>(i);  // bins, both carriers
    s.update(make_trace({{1000 + drift, -20}, {1500 + drift + offsets[i], -30}}), TrackAxis{},
             10.0 * static_cast<double>(i), false);
  }
  return s;
}

}  // namespace

TEST(TrackSet, DifferenceStatisticsAndCorrectedUnknown) {
  TrackSet s = follow_pair({0, 1, 2, 1});
  // Differences 125, 125.25, 125.5, 125.25 Hz.
  const Track& u = s.tracks()[1];
  ASSERT_EQ(u.diff.count(), 4u);
  EXPECT_DOUBLE_EQ(u.diff.mean(), 125.25);
  EXPECT_NEAR(*u.diff.sd(), std::sqrt(0.125 / 3.0), 1e-12);
  EXPECT_NEAR(*u.diff.standard_error(), std::sqrt(0.125 / 3.0) / 2.0, 1e-12);
  EXPECT_DOUBLE_EQ(*u.last_diff, 125.25);
  // The reference drifted 0.25 Hz per 10 s.
  EXPECT_NEAR(*s.tracks()[0].freq.drift_per_minute(), 1.5, 1e-12);

  EXPECT_FALSE(s.corrected(u));
  s.set_true_text("250.1");
  EXPECT_DOUBLE_EQ(*s.corrected(u), 250.1 + 125.25);
  const auto cells = s.cells(1, 3);
  EXPECT_EQ(cells[kColName], "U1");
  EXPECT_EQ(cells[kColLast], "376.000");
  EXPECT_EQ(cells[kColDiff], "125.250");
  // SE 0.102: two significant digits, and the mean and the corrected unknown
  // to the same decimals.
  EXPECT_EQ(cells[kColDiffSe], "0.10");
  EXPECT_EQ(cells[kColDiffMean], "125.25");
  EXPECT_EQ(cells[kColCorrected], "375.35");
  EXPECT_EQ(s.cells(0, 3)[kColTrue], "250.1");
  EXPECT_EQ(s.cells(0, 3)[kColDiff], "");
  EXPECT_EQ(s.cells(0, 3)[kColCorrected], "");

  s.reset_statistics();
  EXPECT_EQ(s.tracks().size(), 2u);
  EXPECT_EQ(s.tracks()[1].diff.count(), 0u);
  EXPECT_EQ(s.cells(1, 3)[kColCount], "0");
  EXPECT_EQ(s.cells(1, 3)[kColMean], "");
  EXPECT_EQ(s.tracks()[1].frequency, 376.0);  // still where it was read last
}

TEST(TrackSet, MissingReadingsAreCountedNotAveraged) {
  TrackSet s;
  s.pin(TrackRole::kUnknown, 100.0, kAudioHz);
  s.update(make_trace({{400, -20}}), TrackAxis{}, 0.0, false);
  s.update(make_trace({{400, -45}}), TrackAxis{}, 1.0, false);  // faded
  s.update(make_trace({{408, -20}}), TrackAxis{}, 2.0, false);  // another signal
  s.update(make_trace({{401, -20}}), TrackAxis{}, 3.0, false);
  const Track& t = s.tracks()[0];
  EXPECT_EQ(t.freq.count(), 2u);
  EXPECT_EQ(t.missing, 2u);
  EXPECT_DOUBLE_EQ(t.freq.mean(), 100.125);
  ASSERT_EQ(t.series.size(), 4u);
  EXPECT_TRUE(std::isnan(t.series[1]) && std::isnan(t.series[2]));
}

// Each reading carries the noise model's uncertainty, as a listed peak does,
// and the table gives their rms beside the SD actually seen.
TEST(TrackSet, ReadingsCarryTheirUncertaintyAndTheTableItsRms) {
  TrackSet s;
  s.pin(TrackRole::kUnknown, 100.0, kAudioHz);
  Trace noisy = make_trace({{400, -20}});
  auto y = std::make_shared<std::vector<double>>(*noisy.y);
  for (double& v : *y) v = std::max(v, -50.0);  // a floor 30 dB under the tone
  noisy.y = y;
  for (bool exact : {false, true}) {
    s.update(noisy, TrackAxis{}, exact ? 1.0 : 0.0, exact);
    const Track& t = s.tracks()[0];
    ASSERT_TRUE(t.reading);
    // Parabola: at least its own bias of 0.016 bin over sqrt(3); exact: noise only,
    // kappa/(pi sqrt(snr)) bins with kappa about 1.5 at 30 dB.
    if (exact) {
      EXPECT_NEAR(t.reading->u, 1.55 / (3.14159 * std::sqrt(1000.0)) * 0.25, 0.002);
    } else {
      EXPECT_GT(t.reading->u, 0.009 * 0.25);
    }
  }
  const Track& t = s.tracks()[0];
  EXPECT_EQ(t.u_count, 2u);
  EXPECT_FALSE(s.cells(0, 3)[kColNoise].empty());
  // 50 dB lower a floor, a thousandth of the noise in the reading.
  TrackSet clean;
  clean.pin(TrackRole::kUnknown, 100.0, kAudioHz);
  clean.update(make_trace({{400, -20}}), TrackAxis{}, 0.0, true);
  ASSERT_TRUE(clean.tracks()[0].reading);
  EXPECT_LT(clean.tracks()[0].reading->u, 0.01 * t.reading->u);
}

TEST(TrackSet, AMeanIsReadOncePerTrack) {
  TrackSet s;
  const Trace t = make_trace({{1000, -20}, {1500, -30}});
  s.pin(TrackRole::kUnknown, 375.0, kAudioHz);
  s.update(t, TrackAxis{}, 0.0, false, 7);  // pinned on mean 7, read at once
  s.pin(TrackRole::kReference, 250.0, kAudioHz);
  s.update(t, TrackAxis{}, 0.0, false, 7);  // the reference's first reading
  s.update(t, TrackAxis{}, 0.0, false, 7);  // the refresh of the same mean
  EXPECT_EQ(s.tracks()[0].freq.count(), 1u);
  EXPECT_EQ(s.tracks()[1].freq.count(), 1u);
  EXPECT_EQ(s.tracks()[1].diff.count(), 1u);
  s.update(t, TrackAxis{}, 1.0, false, 8);
  EXPECT_EQ(s.tracks()[1].freq.count(), 2u);
  EXPECT_EQ(s.tracks()[1].diff.count(), 2u);
  EXPECT_EQ(s.tracks()[1].diff_series.size(), 2u);
}

TEST(TrackSet, AnotherAxisMovesTheTracksAndStartsTheirFiguresAnew) {
  TrackSet s;
  s.pin(TrackRole::kUnknown, 100.0, kAudioHz);
  s.update(make_trace({{400, -20}}), TrackAxis{}, 0.0, false);
  TrackAxis doubled;
  doubled.clock = 2.0;  // every bin reads twice as high
  Trace t = make_trace({{400, -20}}, 2000, 0.5);
  s.update(t, doubled, 1.0, false);
  EXPECT_EQ(s.tracks()[0].frequency, 200.0);
  EXPECT_EQ(s.tracks()[0].freq.count(), 1u);
}

TEST(TrackSet, CsvRowsAreTheTablesLastValues) {
  TrackSet s = follow_pair({0, 1});
  s.set_true_text("250.1");
  s.pin(TrackRole::kUnknown, 450.0, kAudioHz);  // U2: nothing there
  s.update(make_trace({{1002, -20}, {1503, -30}}), TrackAxis{}, 20.0, false);
  const std::string rows = tracks_rows("2025-01-02T03:04:05.678Z", 20.0, s, 3);
  std::istringstream in(rows);
  std::string line;
  std::size_t i = 0;
  for (; std::getline(in, line); ++i) {
    ASSERT_LT(i, s.tracks().size());
    const auto cells = s.cells(i, 3);
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string cell; std::getline(fields, cell, ',');) f.push_back(cell);
    while (f.size() < 8) f.emplace_back();  // trailing empty cells
    ASSERT_EQ(f.size(), 8u) << line;
    EXPECT_EQ(f[0], "2025-01-02T03:04:05.678Z");
    EXPECT_EQ(f[1], "20.000");
    EXPECT_EQ(f[2], cells[kColName]);
    EXPECT_EQ(f[3], cells[kColLast]);
    EXPECT_EQ(f[4], "Hz");
    EXPECT_EQ(f[5], cells[kColLevel]);
    EXPECT_EQ(f[6], cells[kColDiff]);
  }
  EXPECT_EQ(i, 3u);
  EXPECT_EQ(rows,
            "2025-01-02T03:04:05.678Z,20.000,Ref,250.500,Hz,-20.00,,\n"
            "2025-01-02T03:04:05.678Z,20.000,U1,375.750,Hz,-30.00,125.250,375.350\n"
            "2025-01-02T03:04:05.678Z,20.000,U2,,Hz,,,\n");
}

TEST(TrackDecimals, JustifiedByTheUncertaintyNeverBeyondTheMost) {
  struct Case {
    std::optional<double> u;
    int most, want;
  } cases[] = {{0.059, 5, 3}, {0.0034, 5, 4}, {1e-9, 5, 5}, {25.0, 5, 0},
               {std::nullopt, 4, 4}, {0.0, 4, 4}, {0.1, 5, 2}};
  for (const Case& c : cases) EXPECT_EQ(justified_decimals(c.u, c.most), c.want) << c.u.value_or(-1);
}

// NIST SP 1065, 12.4: the 1000-point NBS14 set from its generator, read as
// frequency data, and its published overlapping Allan deviations.
TEST(AllanDeviation, MatchesTheNbs14Figures) {
  std::vector<double> y(1000);
  std::uint64_t n = 1234567890;
  for (double& v : y) {
    v = static_cast<double>(n) / 2147483647.0;
    n = (16807 * n) % 2147483647;
  }
  EXPECT_NEAR(*overlapping_adev(y, 1), 2.922319e-01, 5e-8);
  EXPECT_NEAR(*overlapping_adev(y, 10), 9.159953e-02, 5e-9);
  EXPECT_NEAR(*overlapping_adev(y, 100), 3.241343e-02, 5e-9);

  // The curve: tau 1, 2, 4, ... 128 intervals (n/4 = 250), fractional.
  const std::vector<AllanPoint> curve = allan_curve(y, 0.5, 2.0);
  ASSERT_EQ(curve.size(), 8u);
  EXPECT_DOUBLE_EQ(curve.front().tau_s, 0.5);
  EXPECT_DOUBLE_EQ(curve.back().tau_s, 64.0);
  EXPECT_NEAR(curve.front().adev, 2.922319e-01 / 2.0, 5e-8);
  EXPECT_EQ(curve.front().terms, 999u);
}

TEST(AllanDeviation, LeavesOutTheTermsOfMissingReadings) {
  std::vector<double> y{1.0, 3.0, 2.0, 5.0, 4.0, 4.0, 7.0};
  // Last reading missing: the same as without it.
  std::vector<double> gap = y;
  gap.back() = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> shorter(y.begin(), y.end() - 1);
  EXPECT_DOUBLE_EQ(*overlapping_adev(gap, 1), *overlapping_adev(shorter, 1));
  EXPECT_DOUBLE_EQ(*overlapping_adev(gap, 2), *overlapping_adev(shorter, 2));
  // By hand, m = 1 over 1, 3, 2, 5: differences 2, -1, 3.
  EXPECT_DOUBLE_EQ(*overlapping_adev({1.0, 3.0, 2.0, 5.0}, 1), std::sqrt(14.0 / 6.0));
  // A carrier of megahertz keeps its digits.
  std::vector<double> big{1.0, 3.0, 2.0, 5.0};
  for (double& v : big) v = 14.074e6 + v * 1e-6;
  EXPECT_NEAR(*overlapping_adev(big, 1), std::sqrt(14.0 / 6.0) * 1e-6, 5e-9);
  EXPECT_FALSE(overlapping_adev({1.0, std::nan(""), 2.0}, 1));
  EXPECT_FALSE(overlapping_adev({1.0, 2.0, 3.0}, 2));
}
