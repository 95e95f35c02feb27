#include <gtest/gtest.h>

#include "trace/reference.h"

#include <cmath>
#include <string>
#include <vector>

using namespace quenlit;

TEST(SignedFixed, AlwaysCarriesASignAndNeverShowsMinusZero) {
  struct Case {
    double v;
    int d;
    const char* text;
  } const cases[] = {
      {0.003, 3, "+0.003"}, {-0.0104, 3, "-0.010"}, {0.0, 2, "+0.00"},
      {-0.0004, 3, "+0.000"}, {-1.05, 2, "-1.05"}, {12.5, 0, "+12"},
  };
  for (const auto& c : cases) EXPECT_EQ(signed_fixed(c.v, c.d), c.text) << c.v;
}

TEST(DeltaReadout, ComparesEachLivePeakWithTheNearestReferencePeak) {
  const std::vector<Peak> live = {{1000.003, -20.0}, {1499.990, -31.05}};
  const std::vector<Peak> ref = {{500.0, -10.0}, {1000.0, -20.21}, {1500.0, -30.0}};
  const DeltaInput in{&live, &ref, false, false, 3};
  EXPECT_EQ(delta_readout(in), "Delta: +0.003 Hz, +0.21 dB | -0.010 Hz, -1.05 dB");
}

TEST(DeltaReadout, EqualTracesShowZeroShifts) {
  const std::vector<Peak> peaks = {{539.9946, -40.0}};
  const DeltaInput in{&peaks, &peaks, true, true, 6};
  EXPECT_EQ(delta_readout(in), "Delta: +0.000000 kHz, +0.00 dB");
}

TEST(DeltaReadout, SaysInWordsWhenNothingCanBeCompared) {
  const std::vector<Peak> some = {{1000.0, -20.0}};
  const std::vector<Peak> none;
  struct Case {
    const std::vector<Peak>* live;
    const std::vector<Peak>* ref;
    bool ref_rf, live_rf;
    const char* text;
  } const cases[] = {
      {&some, &some, false, true, "Delta: Freeze data is in Hz, the axis in kHz: no comparison"},
      {&some, &some, true, false, "Delta: Freeze data is in kHz, the axis in Hz: no comparison"},
      {&some, &none, false, false, "Delta: No Freeze peak in view"},
      {&none, &some, false, false, "Delta: No peak in view"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(delta_readout(DeltaInput{c.live, c.ref, c.ref_rf, c.live_rf, 3}), c.text);
  }
}

// The nearest reference peak is found without walking them all: against the
// plain search over every one, with ties (equal distance on both sides, equal
// positions) going to the first, and live peaks beyond both ends.
TEST(DeltaReadout, PairsWithTheSameNearestPeakAsAFullSearch) {
  std::vector<Peak> ref;
  for (int i = 0; i < 400; ++i) ref.push_back({i * 2.5 + (i % 7 == 0 ? 0.0 : 0.25), -50.0 - i % 13});
  ref.insert(ref.begin() + 100, Peak{ref[100].x, -99.0});  // two at one position
  std::vector<Peak> live;
  for (double x = -3.0; x < 1005.0; x += 0.125) live.push_back({x, -40.0});
  std::string expected = "Delta: ";
  for (std::size_t i = 0; i < live.size(); ++i) {
    const Peak* nearest = &ref.front();
    for (const Peak& r : ref) {
      if (std::fabs(r.x - live[i].x) < std::fabs(nearest->x - live[i].x)) nearest = &r;
    }
    if (i) expected += " | ";
    expected += signed_fixed(live[i].x - nearest->x, 3) + " Hz, " +
                signed_fixed(live[i].db - nearest->db, 2) + " dB";
  }
  EXPECT_EQ(delta_readout(DeltaInput{&live, &ref, false, false, 3}), expected);
}

// Like with like: a live peak pairs only with one of the reference's listed
// peaks (given loudest first) within the distance, the nearest, else "no match".
TEST(DeltaReadout, PairsOnlyWithinTheDistanceWhenOneIsGiven) {
  const std::vector<Peak> ref = {{1000.0, -20.0}, {1500.0, -30.0}, {1003.0, -50.0}};
  struct Case {
    Peak live;
    const char* entry;
  } const cases[] = {
      {{1000.5, -20.5}, "+0.500 Hz, -0.50 dB"},  // the nearer of two in reach
      {{1002.0, -40.0}, "-1.000 Hz, +10.00 dB"},  // nearer to the quieter one
      {{1501.9, -30.0}, "+1.900 Hz, +0.00 dB"},
      {{1498.0, -31.0}, "-2.000 Hz, -1.00 dB"},  // the limit counts
      {{1502.1, -30.0}, "no match"},
      {{1250.0, -25.0}, "no match"},
      {{1001.5, -25.0}, "+1.500 Hz, -5.00 dB"},  // equal distance: the first listed
  };
  std::vector<Peak> live;
  std::string expected = "Delta: ";
  for (const Case& c : cases) {
    live.push_back(c.live);
    if (live.size() > 1) expected += " | ";
    expected += c.entry;
  }
  EXPECT_EQ(delta_readout(DeltaInput{&live, &ref, false, false, 3}, 2.0), expected);
  // Nothing listed in the reference: said in words, as without a distance.
  const std::vector<Peak> none;
  EXPECT_EQ(delta_readout(DeltaInput{&live, &none, false, false, 3}, 2.0),
            "Delta: No Freeze peak in view");
}
