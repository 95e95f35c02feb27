#include "analysis/estimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "analysis/number.h"
#include "analysis/peaks.h"
#include "analysis/text_format.h"
#include "dsp/frame_transform.h"
#include "support/reference_impl.h"
#include "trace/refresh.h"

namespace quenlit {
namespace {

using testing::hann_window;

constexpr double kPi = std::numbers::pi;

double to_db(double m) { return 20.0 * std::log10(m + 1e-12); }

// The level a sine of amplitude a reads centred on a bin of an n-point frame.
double centred_level(double a, std::size_t n) {
  return 20.0 * std::log10(a * static_cast<double>(n - 1) / (4.0 * static_cast<double>(n)));
}

// One frame of sines as float samples, like the capture delivers. Each
// frequency is given in tenths of a bin, so that the phase can be set
// exactly from integers every 1024 samples; a rotation carries it between.
struct Sine {
  std::int64_t tenths;  // of a bin; 64 bits, as long has only 32 on Windows
  double amplitude;
  double phase;
};
std::vector<float> frame_of(std::size_t n, const std::vector<Sine>& sines) {
  std::vector<float> frame(n, 0.0f);
  const std::int64_t period = 10 * static_cast<std::int64_t>(n);
  auto at = [&](std::int64_t turn, double phase) {
    return std::polar(1.0, 2.0 * kPi * static_cast<double>(turn % period) / static_cast<double>(period) + phase);
  };
  for (const Sine& s : sines) {
    const std::complex<double> step = at(s.tenths, 0.0);
    for (std::size_t start = 0; start < n; start += 1024) {
      std::complex<double> z = at(s.tenths * static_cast<std::int64_t>(start), s.phase);
      for (std::size_t i = start; i < std::min(n, start + 1024); ++i, z *= step)
        frame[i] += static_cast<float>(s.amplitude * z.real());
    }
  }
  return frame;
}

// The plotted trace of one frame: bin frequencies and levels in dB. Levels
// are taken only within 8 bins of the sines (the rest stays at the floor),
// which saves a million logarithms at 2^21.
struct Plotted {
  std::vector<double> x, y;
  std::vector<std::uint32_t> maxima;
};
Plotted plot(FrameTransform& transform, int fs, const std::vector<Sine>& sines) {
  const std::size_t n = transform.size();
  Plotted p;
  p.x = bin_frequencies(fs, static_cast<int>(n));
  const double* m = transform.magnitude_in_place(frame_of(n, sines).data());
  p.y.assign(transform.bins(), -240.0);
  for (const Sine& s : sines)
    for (std::int64_t k = s.tenths / 10 - 8; k <= s.tenths / 10 + 8; ++k)
      p.y[static_cast<std::size_t>(k)] = to_db(m[k]);
  p.maxima = local_maxima(p.y.data(), p.y.size());
  return p;
}

TEST(EstimatorKernel, IsTheTransformOfTheSymmetricWindow) {
  for (std::size_t n : {std::size_t{16}, std::size_t{1024}}) {
    const auto w = hann_window(n);
    double sum = 0.0;
    for (double v : w) sum += v;
    const double beta = static_cast<double>(n) / static_cast<double>(n - 1);
    std::vector<double> xs = {beta, -beta, 2.0 * beta, 0.5, 1.0 - 1e-9};
    for (double x = -3.0; x <= 3.0; x += 0.13) xs.push_back(x);
    for (double x : xs) {
      std::complex<double> direct = 0.0;
      for (std::size_t k = 0; k < n; ++k)
        direct += w[k] * std::polar(1.0, -2.0 * kPi * x * static_cast<double>(k) / static_cast<double>(n));
      // Without the linear phase common to every bin the transform is real.
      direct *= std::polar(1.0, kPi * x * static_cast<double>(n - 1) / static_cast<double>(n)) / sum;
      EXPECT_NEAR(hann_response(x, n), direct.real(), 1e-13) << "n " << n << ", x " << x;
      EXPECT_NEAR(direct.imag(), 0.0, 1e-13);
    }
  }
}

// A clean tone at amplitude 0.5, offsets -0.5..0.5 bin from a bin near
// 5 kHz, through the real transform: the position within 1e-4 bin, the level
// within 0.05 dB of the centred level, and the printed text within one unit
// of its last digit of the true frequency.
TEST(EstimatorTone, PlacesACleanToneAtEveryFrameLengthAndOffset) {
  for (int log2_n : {10, 14, 18, 21}) {
    const std::size_t n = std::size_t{1} << log2_n;
    FrameTransform transform(n);
    for (int fs : {44100, 48000}) {
      const double bin_hz = static_cast<double>(fs) / static_cast<double>(n);
      const double k0 = std::round(5000.0 / bin_hz);
      const int prec = label_precision(bin_hz, kAudioHz);
      for (int tenths = -5; tenths <= 5; ++tenths) {
        SCOPED_TRACE(::testing::Message() << "fs " << fs << ", N 2^" << log2_n << ", offset "
                                        << tenths / 10.0);
        const std::int64_t at = 10 * static_cast<std::int64_t>(k0) + tenths;
        const double truth = static_cast<double>(at) / 10.0 * bin_hz;
        const Plotted p = plot(transform, fs, {{at, 0.5, 0.3}});
        const auto r = loudest_in_window_exact(p.x.data(), p.y.data(), p.maxima, truth - 2 * bin_hz,
                                               truth + 2 * bin_hz, 1, n);
        ASSERT_EQ(r.loudest.size(), 1u);
        const Peak& peak = r.loudest[0];
        EXPECT_NEAR((peak.x - truth) / bin_hz, 0.0, 1e-4);
        EXPECT_NEAR(peak.db, centred_level(0.5, n), 0.05);
        const auto printed = read_number(format_fixed(peak.x, prec));
        ASSERT_TRUE(printed);
        EXPECT_LE(std::fabs(*printed - truth), std::pow(10.0, -prec)) << format_fixed(peak.x, prec);
      }
    }
  }
}

TEST(EstimatorTone, PlacesTwoTonesSixBinsApart) {
  const std::size_t n = 16384;
  const int fs = 48000;
  const double bin_hz = fs / static_cast<double>(n);
  FrameTransform transform(n);
  const struct {
    std::int64_t first, second;  // tenths of a bin
    double phase;
  } cases[] = {{10000, 10060, 0.0}, {10003, 10063, 1.0}, {10005, 10062, 2.0}, {10001, 10056, 3.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.first << " and " << c.second << " tenths of a bin");
    const Plotted p = plot(transform, fs, {{c.first, 0.5, 0.0}, {c.second, 0.5, c.phase}});
    std::vector<Peak> found;
    refine_peaks_exact(p.x.data(), p.y.data(), p.maxima, (c.first / 10.0 - 1) * bin_hz,
                       (c.second / 10.0 + 1) * bin_hz, n, found);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_NEAR(found[0].x / bin_hz, c.first / 10.0, 0.01);
    EXPECT_NEAR(found[1].x / bin_hz, c.second / 10.0, 0.01);
  }
}

// The estimator on three levels of the trace, built from the window's own
// response, so that only the estimator is under test.
TEST(EstimatorLevels, HandlesTiesTheFloorAndBadInput) {
  const std::size_t n = 4096;
  auto level = [&](double amplitude, double x) { return to_db(amplitude * std::fabs(hann_response(x, n))); };

  // A tone at 1e-10 (-200 dB), where the trace's floor of 1e-12 is 1 % of
  // the bins: the floor comes off, so it is placed like a strong one.
  for (double d : {-0.4, 0.1, 0.3}) {
    const auto e = exact_peak(level(1e-10, -1 - d), level(1e-10, -d), level(1e-10, 1 - d), n);
    ASSERT_TRUE(e);
    EXPECT_NEAR(e->offset_bins, d, 1e-6);
    EXPECT_NEAR(e->level_db, -200.0, 1e-4);
  }
  const struct {
    const char* name;
    double left, peak, right, offset;
  } cases[] = {
      {"equal neighbours", -10.0, -3.0, -10.0, 0.0},
      {"a neighbour as high as the peak, right", -20.0, -3.0, -3.0, 0.5},
      {"a neighbour as high as the peak, left", -3.0, -3.0, -20.0, -0.5},
      {"neighbours lower than any tone gives", -30.0, -3.0, -20.0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto e = exact_peak(c.left, c.peak, c.right, n);
    ASSERT_TRUE(e);
    EXPECT_NEAR(e->offset_bins, c.offset, 1e-12);
    EXPECT_NEAR(e->level_db, c.peak - 20.0 * std::log10(hann_response(c.offset, n)), 1e-9);
  }
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(exact_peak(-10.0, inf, -10.0, n));
  EXPECT_FALSE(exact_peak(-10.0, std::nan(""), -10.0, n));
  EXPECT_FALSE(exact_peak(-260.0, -250.0, -260.0, n));  // nothing above the floor
  EXPECT_FALSE(exact_peak(-10.0, -3.0, -10.0, 2));
}

// In LSB mode the plotted arrays run against the bin index; the offset is
// in index direction and maps through the axis the same way.
TEST(EstimatorPeaks, MirrorsOnAReversedAxis) {
  const std::size_t n = 8192;
  FrameTransform transform(n);
  const Plotted p = plot(transform, 48000, {{7003, 0.5, 0.0}, {9008, 0.25, 1.0}});
  std::vector<Peak> upright;
  refine_peaks_exact(p.x.data(), p.y.data(), p.maxima, 0.0, 24000.0, n, upright);

  std::vector<double> x(p.x.rbegin(), p.x.rend()), y(p.y.rbegin(), p.y.rend());
  for (double& v : x) v = -v;
  std::vector<Peak> reversed;
  refine_peaks_exact(x.data(), y.data(), local_maxima(y.data(), y.size()), -24000.0, 0.0, n, reversed);

  ASSERT_EQ(reversed.size(), upright.size());
  for (std::size_t i = 0; i < upright.size(); ++i) {
    const Peak& mirrored = reversed[upright.size() - 1 - i];
    EXPECT_NEAR(mirrored.x, -upright[i].x, 1e-9);
    EXPECT_NEAR(mirrored.db, upright[i].db, 1e-12);
  }
}

// Same candidates as the parabola, and the ranking skips no peak that could
// place: against refining every candidate, on averaged noise (whose maxima
// all lie within the correction's reach of each other), on noise at the
// trace's floor, and with a few tones.
TEST(EstimatorPeaks, TakesTheParabolasCandidatesAndRanksThemAll) {
  const std::size_t n = 1 << 16;
  const std::size_t m = n / 2 + 1;
  std::mt19937_64 rng(5);
  std::normal_distribution<double> gauss;
  const struct {
    const char* name;
    double mean, spread;  // linear magnitudes
    bool tones;
  } cases[] = {
      {"averaged noise", 1e-6, 5e-8, false},
      {"noise at the floor", 1e-13, 5e-14, false},
      {"tones over noise", 1e-6, 3e-7, true},
  };
  std::vector<double> x(m), y(m);
  for (std::size_t k = 0; k < m; ++k) x[k] = static_cast<double>(k) * 0.5;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> lin(m);
    for (double& v : lin) v = std::fabs(c.mean + c.spread * gauss(rng));
    if (c.tones)
      for (double bin : {1000.2, 1300.45, 5000.0, 9000.7})
        for (int j = -3; j <= 3; ++j)
          lin[static_cast<std::size_t>(bin) + j] += 1e-3 * std::fabs(hann_response(std::floor(bin) + j - bin, n));
    for (std::size_t k = 0; k < m; ++k) y[k] = to_db(lin[k]);
    const auto maxima = local_maxima(y.data(), m);

    for (const auto& [v_min, v_max] : {std::pair{0.0, 16384.0}, std::pair{600.0, 2400.0}}) {
      std::vector<Peak> parabola, exact;
      refine_peaks(x.data(), y.data(), maxima, v_min, v_max, parabola);
      refine_peaks_exact(x.data(), y.data(), maxima, v_min, v_max, n, exact);
      ASSERT_EQ(exact.size(), parabola.size());
      ASSERT_GT(exact.size(), 100u);
      for (std::size_t i = 0; i < exact.size(); ++i)
        ASSERT_LE(std::fabs(exact[i].x - parabola[i].x), 0.5) << i;  // both within their own bin
      for (int k : {1, 5, 30}) {
        SCOPED_TRACE(::testing::Message() << "K " << k << ", window " << v_min << ".." << v_max);
        const auto ranked = loudest_in_window_exact(x.data(), y.data(), maxima, v_min, v_max, k, n);
        const auto all = loudest_peaks(exact, k);
        EXPECT_TRUE(ranked.any);
        ASSERT_EQ(ranked.loudest.size(), all.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
          EXPECT_EQ(ranked.loudest[i].x, all[i].x) << i;
          EXPECT_EQ(ranked.loudest[i].db, all[i].db) << i;
        }
      }
    }
  }
  const auto none = loudest_in_window_exact(x.data(), y.data(), local_maxima(y.data(), m), 0.2, 0.3, 5, n);
  EXPECT_FALSE(none.any);
  EXPECT_TRUE(none.loudest.empty());
}

}  // namespace
}  // namespace quenlit
