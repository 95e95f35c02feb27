#include "analysis/neighbours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "analysis/estimator.h"
#include "analysis/peaks.h"
#include "dsp/frame_transform.h"

namespace quenlit {
namespace {

constexpr double kPi = std::numbers::pi;

// A steady sine given in hundredths of a bin, so that its phase at the start
// of every frame is exact: frame t starts 2 pi t (hundredths / 100) turns on.
struct Sine {
  std::int64_t hundredths;
  double amplitude;
  double phase;
};

// The mean magnitude spectrum of `frames` consecutive frames in dB, as the
// accumulator publishes it, with its strict maxima.
struct Mean {
  std::vector<double> x, y;
  std::vector<std::uint32_t> maxima;
};
Mean mean_of(std::size_t n, std::size_t frames, const std::vector<Sine>& sines) {
  FrameTransform transform(n);
  std::vector<double> sum(transform.bins(), 0.0);
  std::vector<float> frame(n);
  const std::int64_t period = 100 * static_cast<std::int64_t>(n);
  for (std::size_t t = 0; t < frames; ++t) {
    std::fill(frame.begin(), frame.end(), 0.0f);
    for (const Sine& s : sines) {
      const std::int64_t start = (s.hundredths * static_cast<std::int64_t>(n * t)) % period;
      const std::complex<double> step =
          std::polar(1.0, 2.0 * kPi * static_cast<double>(s.hundredths) / static_cast<double>(period));
      std::complex<double> z =
          std::polar(1.0, 2.0 * kPi * static_cast<double>(start) / static_cast<double>(period) + s.phase);
      for (std::size_t i = 0; i < n; ++i, z *= step) {
        if (i % 1024 == 0) {  // exact again every 1024 samples
          const std::int64_t turn = (start + s.hundredths * static_cast<std::int64_t>(i)) % period;
          z = std::polar(1.0, 2.0 * kPi * static_cast<double>(turn) / static_cast<double>(period) + s.phase);
        }
        frame[i] += static_cast<float>(s.amplitude * z.real());
      }
    }
    const double* m = transform.magnitude_in_place(frame.data());
    for (std::size_t k = 0; k < sum.size(); ++k) sum[k] += m[k];
  }
  Mean out;
  out.x.resize(sum.size());
  out.y.resize(sum.size());
  for (std::size_t k = 0; k < sum.size(); ++k) {
    out.x[k] = static_cast<double>(k);
    out.y[k] = 20.0 * std::log10(sum[k] / static_cast<double>(frames) + 1e-12);
  }
  out.maxima = local_maxima(out.y.data(), out.y.size());
  return out;
}

// The listed peaks with Exact: the one-tone estimate, then the neighbours' fit.
std::vector<Peak> exact_peaks(const Mean& m, std::size_t n, std::size_t frames, int k) {
  std::vector<Peak> peaks =
      loudest_in_window_exact(m.x.data(), m.y.data(), m.maxima, 0.0, m.x.back(), k, n).loudest;
  refine_with_neighbours({m.x.data(), m.y.data(), m.x.size(), &m.maxima, n, frames}, peaks);
  return peaks;
}

// The peak nearest `bin`.
double nearest(const std::vector<Peak>& peaks, double bin) {
  double best = -1e9;
  for (const Peak& p : peaks)
    if (std::fabs(p.x - bin) < std::fabs(best - bin)) best = p.x;
  return best;
}

struct Pair {
  const char* name;
  double spacing_bins;
  double below_db;  // the second tone's level under the first's
  double tolerance_bins;
};

class NeighbourPairs : public testing::TestWithParam<Pair> {};

// Two steady tones at offsets across a bin and relative phases around the
// circle, averaged over 1, 4 and 10 frames: each within its tolerance of the
// true position, where the one-tone estimate is off by up to 0.9 bin.
TEST_P(NeighbourPairs, PlacesBothTones) {
  const Pair pair = GetParam();
  double worst = 0.0, worst_before = 0.0;
  for (auto [n, frames] : {std::pair<std::size_t, std::size_t>{4096, 1}, {4096, 4}, {4096, 10},
                           {32768, 1}, {32768, 3}}) {
    for (int offset : {0, 23, 50, 81}) {
      for (double phase : {0.0, 1.3, 2.9, 4.4}) {
        const std::int64_t first = 100 * 700 + offset;
        const std::int64_t second = first + static_cast<std::int64_t>(std::lround(pair.spacing_bins * 100)) + 7 * offset / 10;
        const double a2 = std::pow(10.0, -pair.below_db / 20.0);
        const Mean m = mean_of(n, frames, {{first, 0.5, 0.0}, {second, 0.5 * a2, phase}});
        const std::vector<Peak> peaks = exact_peaks(m, n, frames, 10);
        std::vector<Peak> before =
            loudest_in_window_exact(m.x.data(), m.y.data(), m.maxima, 0.0, m.x.back(), 10, n).loudest;
        for (std::int64_t truth : {first, second}) {
          const double bin = static_cast<double>(truth) / 100.0;
          worst = std::max(worst, std::fabs(nearest(peaks, bin) - bin));
          worst_before = std::max(worst_before, std::fabs(nearest(before, bin) - bin));
        }
      }
    }
  }
  RecordProperty("worst_bins", std::to_string(worst));
  std::printf("%s: worst %.3g bin (one-tone %.3g)\n", pair.name, worst, worst_before);
  EXPECT_LT(worst, pair.tolerance_bins) << pair.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, NeighbourPairs,
    testing::Values(Pair{"Weak5", 5.0, 40.0, 0.01}, Pair{"Weak8", 8.0, 40.0, 0.003},
                    Pair{"Weak20", 20.0, 40.0, 1e-4}, Pair{"Equal3", 3.0, 0.0, 0.01},
                    Pair{"Equal5", 5.0, 0.0, 1e-3}),
    [](const testing::TestParamInfo<Pair>& info) { return std::string(info.param.name); });

// Where no tone has a strong neighbour the one-tone estimate stands, bit for
// bit: a tone alone, two tones 40 bins apart, a tone 25 dB over a neighbour
// (the neighbour is fitted, the strong one is not), and averaged white noise,
// whose maxima are no tones.
TEST(Neighbours, LeavesPeaksWithoutStrongNeighboursAlone) {
  const std::size_t n = 4096;
  struct Case {
    const char* name;
    std::vector<Sine> sines;
    bool noise;
  };
  const std::vector<Case> cases = {
      {"alone", {{70023, 0.5, 0.0}}, false},
      {"far apart", {{70023, 0.5, 0.0}, {74051, 0.5, 1.0}}, false},
      {"noise", {}, true},
  };
  for (const Case& c : cases) {
    Mean m = mean_of(n, 4, c.sines);
    if (c.noise) {
      std::mt19937 rng(7);
      std::normal_distribution<double> level(-60.0, 3.0);
      for (double& y : m.y) y = level(rng);
      m.maxima = local_maxima(m.y.data(), m.y.size());
    }
    const std::vector<Peak> before =
        loudest_in_window_exact(m.x.data(), m.y.data(), m.maxima, 0.0, m.x.back(), 20, n).loudest;
    std::vector<Peak> after = before;
    refine_with_neighbours({m.x.data(), m.y.data(), m.x.size(), &m.maxima, n, 4}, after);
    EXPECT_EQ(after, before) << c.name;
  }
  // The strong tone of a 25 dB pair stays; only the weak one moves.
  const Mean m = mean_of(n, 4, {{70023, 0.5, 0.0}, {70541, 0.5 * std::pow(10.0, -25.0 / 20.0), 1.0}});
  const std::vector<Peak> before =
      loudest_in_window_exact(m.x.data(), m.y.data(), m.maxima, 0.0, m.x.back(), 2, n).loudest;
  std::vector<Peak> after = before;
  refine_with_neighbours({m.x.data(), m.y.data(), m.x.size(), &m.maxima, n, 4}, after);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_NE(after[1], before[1]);
  EXPECT_NEAR(after[1].x, 705.41, 1e-4);
}

// A lower-sideband axis holds the levels reversed: the fit places the weak
// tone as on the ascending one.
TEST(Neighbours, MirrorsOnAReversedAxis) {
  const std::size_t n = 4096;
  Mean m = mean_of(n, 4, {{70023, 0.5, 0.0}, {70531, 0.005, 1.0}});
  std::reverse(m.y.begin(), m.y.end());
  m.maxima = local_maxima(m.y.data(), m.y.size());
  const std::vector<Peak> peaks = exact_peaks(m, n, 4, 2);
  const double last = static_cast<double>(m.x.size() - 1);
  EXPECT_NEAR(nearest(peaks, last - 705.31), last - 705.31, 0.01);
  EXPECT_NEAR(nearest(peaks, last - 700.23), last - 700.23, 1e-4);
}

}  // namespace
}  // namespace quenlit
