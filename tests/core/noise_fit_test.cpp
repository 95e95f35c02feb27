#include "analysis/noise_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "analysis/estimator.h"
#include "analysis/level.h"
#include "analysis/peaks.h"
#include "dsp/frame_transform.h"
#include "trace/refresh.h"

namespace quenlit {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr std::size_t kN = 1024;
constexpr double kAmplitude = 0.5;

TEST(Rician, MeanAndItsInverseAgreeFromDeepNoiseToFarAboveIt) {
  const double s2 = 2.5e-7;
  // Under the noise's own mean there is no tone to find.
  EXPECT_NEAR(rician_mean(0.0, s2), 0.5 * std::sqrt(kPi * s2), 1e-12);
  EXPECT_EQ(rician_amplitude(0.9 * rician_mean(0.0, s2), s2), 0.0);
  for (double v : {0.01, 0.3, 1.0, 7.5, 60.0, 99.9, 100.1, 1e4, 1e8}) {
    const double a = std::sqrt(v * s2);
    const double mean = rician_mean(a, s2);
    EXPECT_GT(mean, a) << v;  // the noise always lifts the mean
    EXPECT_NEAR(rician_amplitude(mean, s2), a, 1e-9 * a) << v;
  }
  // The two forms meet where the series takes over.
  const double a = std::sqrt(100.0 * s2);
  EXPECT_NEAR(rician_mean(a * (1 - 1e-12), s2), rician_mean(a * (1 + 1e-12), s2), 2e-7 * a);
  EXPECT_EQ(rician_mean(0.25, 0.0), 0.25);
}

// The mean of `avg` consecutive frames of one continuous tone in white noise,
// through the real transform, as a trace of levels over bin indices.
// Each frame keeps its complex bins around the tone's nearest bin, as the
// program's frames do around its listed peaks; trace(false) leaves them out.
struct NoisyMean {
  std::vector<double> x, y;
  std::vector<std::uint32_t> maxima;
  std::size_t frames = 1;
  MeanBins bins;
  MeanTrace trace(bool with_bins = true) const {
    return {x.data(), y.data(), y.size(), &maxima, kN, frames, with_bins ? &bins : nullptr};
  }
};

class Noise {
 public:
  explicit Noise(std::uint64_t seed) : rng_(seed) {}

  // snr_db per bin: the centred tone's power in its bin over one bin's noise
  // power. A second tone at `other_bin`, `other_below_db` weaker, if given.
  NoisyMean mean(double bin, double snr_db, std::size_t avg, double other_bin = 0.0,
                 double other_below_db = 0.0) {
    const double sigma = kAmplitude * std::sqrt(static_cast<double>(kN - 1) /
                                                (6.0 * std::pow(10.0, snr_db / 10.0)));
    const double phase = turn_(rng_), other_phase = turn_(rng_);
    const double other = other_bin > 0.0 ? kAmplitude * std::pow(10.0, -other_below_db / 20.0) : 0.0;
    std::vector<double> sum(transform_.bins(), 0.0), m(transform_.bins()), frame(kN);
    NoisyMean out;
    const std::vector<std::uint32_t> centres{static_cast<std::uint32_t>(std::lround(bin))};
    out.bins.frames = avg;
    out.bins.centres = centres;
    for (std::size_t f = 0; f < avg; ++f) {
      const double start = phase + 2.0 * kPi * std::fmod(bin * static_cast<double>(f), 1.0);
      const double other_start = other_phase + 2.0 * kPi * std::fmod(other_bin * static_cast<double>(f), 1.0);
      for (std::size_t i = 0; i < kN; ++i)
        frame[i] = kAmplitude * std::cos(2.0 * kPi * bin * static_cast<double>(i) / kN + start) +
                   other * std::cos(2.0 * kPi * other_bin * static_cast<double>(i) / kN + other_start) +
                   (snr_db < 200.0 ? sigma * gauss_(rng_) : 0.0);
      FrameBins kept;
      transform_.magnitude(frame.data(), m.data(), centres, kept);
      out.bins.values.insert(out.bins.values.end(), kept.values.begin(), kept.values.end());
      for (std::size_t k = 0; k < m.size(); ++k) sum[k] += m[k] / static_cast<double>(avg);
    }
    out.frames = avg;
    for (std::size_t k = 0; k < sum.size(); ++k) {
      out.x.push_back(static_cast<double>(k));
      out.y.push_back(level_db(sum[k]));
    }
    out.maxima = local_maxima(out.y.data(), out.y.size());
    return out;
  }

 private:
  FrameTransform transform_{kN};
  std::mt19937_64 rng_;
  std::normal_distribution<double> gauss_;
  std::uniform_real_distribution<double> turn_{0.0, 2.0 * kPi};
};

// The loudest maximum within a bin of the tone, read one-tone and as the
// program reads it, with the frames' bins or from the magnitudes alone.
struct Readings {
  Peak one, program, parabola;
};
std::optional<Readings> read(const NoisyMean& m, double bin, bool with_bins = true) {
  const MeanTrace t = m.trace(with_bins);
  auto one = loudest_in_window_exact(m.x.data(), m.y.data(), m.maxima, bin - 1.0, bin + 1.0, 1, kN).loudest;
  auto parabola = loudest_in_window(m.x.data(), m.y.data(), m.maxima, bin - 1.0, bin + 1.0, 1).loudest;
  if (one.empty() || parabola.empty()) return std::nullopt;
  std::vector<Peak> program = one;
  refine_listed_exact(t, program);
  set_uncertainties(t, false, parabola);
  return Readings{one[0], program[0], parabola[0]};
}

struct Spread {
  double sum = 0, sum2 = 0, u = 0;
  int n = 0;
  void add(double e, double u_reported) {
    sum += e;
    sum2 += e * e;
    u += u_reported;
    ++n;
  }
  double mean() const { return sum / n; }
  double rms() const { return std::sqrt(sum2 / n); }
  double mean_u() const { return u / n; }
};

// The one-tone ratio reads a tone in averaged noise off towards its weaker
// side; the noise fit takes the floor's share off first.
TEST(NoiseFit, TakesTheBiasOfTheNoiseFloorAway) {
  Noise noise(20261216);
  for (double offset : {0.1, 0.2, 0.3, 0.4}) {
    Spread one, program, by_phase;
    for (int t = 0; t < 400; ++t) {
      const double bin = 256.0 + offset;
      const NoisyMean m = noise.mean(bin, 10.0, 10);
      const auto r = read(m, bin, false);
      const auto p = read(m, bin, true);
      ASSERT_TRUE(r && p);
      one.add(r->one.x - bin, 0.0);
      program.add(r->program.x - bin, 0.0);
      by_phase.add(p->program.x - bin, 0.0);
    }
    // Standard error of these means: about 0.003 bin, 0.002 from the phases.
    EXPECT_LT(std::fabs(program.mean()), 0.011) << offset;
    EXPECT_LT(std::fabs(by_phase.mean()), 0.007) << offset;
    if (offset < 0.25) {
      EXPECT_GT(one.mean(), 0.015) << offset;
    }
  }
}

// Against Monte Carlo: the spread over the Cramer-Rao bound of one frame,
// 1/(pi sqrt(snr)) bins over sqrt(Avg), and the uncertainty each reading
// gives against the spread actually seen.
TEST(NoiseFit, SpreadNearTheBoundAndUncertaintyAsSeen) {
  const struct {
    double snr_db;
    std::size_t avg;
    bool with_bins;          // the frames kept the peak's complex bins
    double most_over_bound;  // the fit's
  } cases[] = {{40, 1, false, 1.6},  {30, 1, false, 1.7},  {20, 1, false, 1.85},
               {40, 10, false, 1.6}, {30, 10, false, 1.75}, {20, 10, false, 1.9},
               {40, 1, true, 1.5},   {20, 1, true, 1.6},   {40, 10, true, 1.5},
               {20, 10, true, 1.6},  {12, 10, true, 1.7},  {10, 1, true, 1.75}};
  Noise noise(7);
  for (const auto& c : cases) {
    Spread one, program, parabola;
    for (int t = 0; t < 600; ++t) {
      const double bin = 256.0 + 0.1 * (t % 6);
      const auto r = read(noise.mean(bin, c.snr_db, c.avg), bin, c.with_bins);
      ASSERT_TRUE(r);
      one.add(r->one.x - bin, 0.0);
      program.add(r->program.x - bin, r->program.u);
      parabola.add(r->parabola.x - bin, r->parabola.u);
    }
    const double bound = 1.0 / (kPi * std::sqrt(std::pow(10.0, c.snr_db / 10.0) * c.avg));
    SCOPED_TRACE(::testing::Message() << c.snr_db << " dB, Avg " << c.avg << (c.with_bins ? ", bins" : "")
                                      << ": fit " << program.rms() / bound
                                      << ", one tone " << one.rms() / bound << ", u/rms "
                                      << program.mean_u() / program.rms() << ", parabola u/rms "
                                      << parabola.mean_u() / parabola.rms());
    EXPECT_LT(program.rms(), c.most_over_bound * bound);
    EXPECT_LT(program.rms(), 0.97 * one.rms());
    EXPECT_NEAR(program.mean_u() / program.rms(), 1.0, 0.2);
    EXPECT_NEAR(parabola.mean_u() / parabola.rms(), 1.0, 0.25);
  }
}

TEST(NoiseFit, ACleanToneKeepsItsExactReadingAndTheParabolaItsOwn) {
  Noise noise(1);
  for (double offset : {0.0, 0.17, 0.5}) {
    const double bin = 300.0 + offset;
    const NoisyMean m = noise.mean(bin, 1000.0, 4);
    const auto r = read(m, bin);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->program.x, r->one.x);
    EXPECT_EQ(r->program.db, r->one.db);
    EXPECT_NEAR(r->program.x, bin, 1e-7);
    // Uncertainties leave the readings as they were.
    std::vector<Peak> parabola =
        loudest_in_window(m.x.data(), m.y.data(), m.maxima, bin - 1.0, bin + 1.0, 1).loudest;
    const Peak before = parabola[0];
    set_uncertainties(m.trace(), false, parabola);
    EXPECT_EQ(parabola[0].x, before.x);
    EXPECT_EQ(parabola[0].db, before.db);
    EXPECT_GE(parabola[0].u, 0.016 / std::sqrt(3.0));  // its own bias, one bin wide
  }
}

// The kept bins' noise correlation in closed form, against the sum over the
// window it stands for.
TEST(PhaseFit, WindowNoiseCorrelationIsTheWindowsOwn) {
  for (std::size_t n : {16u, 1023u, 1024u}) {
    std::vector<double> q(7, 0.0);
    for (std::size_t m = 0; m < n; ++m) {
      const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(m) / static_cast<double>(n - 1));
      for (int d = 0; d < 7; ++d)
        q[d] += w * w * std::cos(2.0 * kPi * d * (static_cast<double>(m) - 0.5 * (n - 1.0)) / n);
    }
    for (int d = 0; d < 7; ++d) EXPECT_NEAR(window_noise_correlation(d, n), q[d] / q[0], 1e-12) << n << " " << d;
  }
  EXPECT_NEAR(window_noise_correlation(1, 1 << 20), 2.0 / 3.0, 1e-5);
  EXPECT_NEAR(window_noise_correlation(2, 1 << 20), 1.0 / 6.0, 1e-5);
}

// Bins kept around another bin than the peak's, or by fewer frames than the
// mean holds, are not the peak's: the magnitudes' reading stands.
TEST(PhaseFit, OnlyBinsEveryFrameKeptAroundThePeakAreUsed) {
  Noise noise(11);
  const double bin = 256.3;
  NoisyMean m = noise.mean(bin, 20.0, 4);
  const auto magnitudes = read(m, bin, false);
  ASSERT_TRUE(magnitudes);
  NoisyMean fewer = m;
  fewer.bins.frames = 3;
  fewer.bins.values.resize(3 * kBinWindowWidth);
  NoisyMean elsewhere = m;
  elsewhere.bins.centres = {250};
  for (const NoisyMean* other : {&fewer, &elsewhere}) {
    const auto r = read(*other, bin, true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->program.x, magnitudes->program.x);
  }
  const auto r = read(m, bin, true);
  ASSERT_TRUE(r);
  EXPECT_NE(r->program.x, magnitudes->program.x);
  EXPECT_NEAR(r->program.x, bin, 0.05);
  EXPECT_NEAR(r->program.db, magnitudes->program.db, 0.05);  // the level from the magnitudes
}

// A weaker tone too far down for a joint fit, but close enough for its main
// lobe to cover some of a peak's seven bins: those bins are left out, and the
// peak reads no worse than from its own two largest bins.
TEST(PhaseFit, ANearbyWeakerToneIsLeftOutOfTheFit) {
  Noise noise(17);
  for (double spacing : {3.0, 4.0, 5.0}) {
    Spread one, program;
    for (int t = 0; t < 150; ++t) {
      const double bin = 256.0 + 0.1 * (t % 6);
      const NoisyMean m = noise.mean(bin, 45.0, 10, bin + spacing + 0.1 * (t % 5) - 0.2, 22.0);
      const auto r = read(m, bin, true);
      ASSERT_TRUE(r);
      one.add(r->one.x - bin, 0.0);
      program.add(r->program.x - bin, 0.0);
    }
    EXPECT_LT(program.rms(), 1.25 * one.rms()) << spacing << ": " << program.rms() << " against " << one.rms();
  }
}

// On an axis that descends with the bin index (lower sideband in RF mode) the
// trace and its kept bins are mirrored together: the same reading, mirrored,
// and the watch asks for the same frame bin.
TEST(PhaseFit, AMirroredTraceReadsTheSameTone) {
  Noise noise(3);
  const double bin = 256.3;
  const NoisyMean m = noise.mean(bin, 20.0, 3);
  auto spectrum = std::make_shared<DisplaySpectrum>();
  spectrum->fs = 1024;
  spectrum->fft_len = static_cast<int>(kN);
  spectrum->count = m.frames;
  spectrum->db = m.y;
  spectrum->maxima = m.maxima;
  spectrum->bins = m.bins;
  const std::size_t last = m.y.size() - 1;
  auto up = std::make_shared<std::vector<double>>(m.x);
  auto down = std::make_shared<std::vector<double>>();
  for (std::size_t i = 0; i <= last; ++i) down->push_back(-static_cast<double>(last - i));
  double readings[2] = {};
  for (const bool flipped : {false, true}) {
    const Trace t = build_trace(spectrum, flipped ? down : up, kAudioHz, flipped);
    const double near = flipped ? -bin : bin;
    std::vector<Peak> peaks = loudest_in_window_exact(t.x->data(), t.y->data(), *t.maxima, near - 1.0,
                                                      near + 1.0, 1, kN).loudest;
    ASSERT_EQ(peaks.size(), 1u);
    refine_listed_exact(mean_trace(t), peaks);
    readings[flipped] = flipped ? -peaks[0].x : peaks[0].x;
    std::vector<std::uint32_t> centres;
    watch_bins(t, peaks, centres);
    EXPECT_EQ(centres, (std::vector<std::uint32_t>{256}));
  }
  EXPECT_NEAR(readings[1], readings[0], 1e-9);
  EXPECT_NE(readings[0], read(m, bin, false)->program.x);  // read from the phases
}

TEST(NoiseFit, NoFloorWhereTooFewBinsLieAround) {
  NoisyMean m;
  for (int k = 0; k < 10; ++k) {
    m.x.push_back(k);
    m.y.push_back(-60.0 + (k == 5 ? 40.0 : 0.0));
  }
  m.maxima = local_maxima(m.y.data(), m.y.size());
  EXPECT_FALSE(noise_power_near(m.trace(), 5));
  std::vector<Peak> peaks{{5.0, -20.0}};
  refine_listed_exact(m.trace(), peaks);
  EXPECT_EQ(peaks[0].x, 5.0);
  EXPECT_EQ(peaks[0].u, 0.0);  // not known
}

}  // namespace
}  // namespace quenlit
