// The exact peak estimator: its cost per peak beside the parabola's, and with
// --tables its accuracy, measured through the real frame transform: clean
// tones at every frame length, the negative-frequency image near 0 Hz, two
// close tones, and tones in white noise with and without a noise-floor
// correction, as markdown tables.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <complex>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "analysis/estimator.h"
#include "analysis/neighbours.h"
#include "analysis/noise_fit.h"
#include "analysis/peaks.h"
#include "dsp/bin_windows.h"
#include "dsp/frame_transform.h"

namespace {

using quenlit::ExactPeak;
using quenlit::FrameTransform;
using quenlit::Peak;

constexpr double kPi = std::numbers::pi;
constexpr double kAmplitude = 0.5;

double db(double m) { return 20.0 * std::log10(m + 1e-12); }

// The level a tone of amplitude a reads centred on a bin of an n-point frame.
double true_level(double a, std::size_t n) {
  return 20.0 * std::log10(a * static_cast<double>(n - 1) / (4.0 * static_cast<double>(n)));
}

// Sum of sines, tones given as (bin, amplitude, phase).
struct Tone {
  double bin;
  double amplitude;
  double phase;
};
void synthesize(const std::vector<Tone>& tones, std::size_t n, std::vector<double>& frame) {
  frame.assign(n, 0.0);
  for (const Tone& t : tones) {
    // The phase in turns, wrapped to [0, 1) so that the cosine's argument
    // stays small at 2^21.
    const double step = t.bin / static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i)
      frame[i] += t.amplitude * std::cos(2.0 * kPi * std::fmod(step * static_cast<double>(i), 1.0) +
                                         t.phase);
  }
}

// The parabola through three dB levels, as the peak finder has it.
double parabola_offset(double a, double b, double g) { return 0.5 * (a - g) / (a - 2.0 * b + g); }

// Grandke's closed form alone, signed towards the larger neighbour.
double grandke_offset(double l, double p, double r) {
  const bool right = r > l;
  const double alpha = (right ? r : l) / p;
  const double d = (2.0 * alpha - 1.0) / (alpha + 1.0);
  return right ? d : -d;
}

// The strict maximum nearest to bin `near`.
std::size_t peak_bin(const std::vector<double>& m, double near) {
  const auto c = static_cast<std::size_t>(std::lround(near));
  std::size_t best = c;
  for (std::size_t k = c - 1; k <= c + 1; ++k)
    if (m[k] > m[best]) best = k;
  return best;
}

// ---------------------------------------------------------------- tables

void table_clean() {
  std::printf("\n### Clean tone, amplitude 0.5 near 5 kHz at 48 kHz, offsets -0.5..0.5 (both signs)\n\n");
  std::printf("Largest error per frame length over the offsets, and per offset over the lengths.\n\n");
  const double offsets[] = {0.0, 0.1, 0.2, 0.3, 0.4, 0.5};
  std::printf("| frame | parabola (bin) | closed form alone (bin) | exact (bin) | exact level (dB) |");
  for (double d : offsets) std::printf(" exact at %.1f |", d);
  std::printf("\n|---|---|---|---|---|");
  for (std::size_t j = 0; j < std::size(offsets); ++j) std::printf("---|");
  std::printf("\n");
  std::vector<double> per_offset(std::size(offsets), 0.0);
  std::vector<double> frame;
  for (int lg = 10; lg <= 21; ++lg) {
    const std::size_t n = std::size_t{1} << lg;
    FrameTransform transform(n);
    std::vector<double> m(transform.bins());
    const double k0 = std::round(5000.0 * static_cast<double>(n) / 48000.0);
    double worst_parabola = 0, worst_closed = 0, worst_exact = 0, worst_level = 0;
    std::vector<double> row(std::size(offsets), 0.0);
    for (std::size_t j = 0; j < std::size(offsets); ++j) {
      for (double sign : {1.0, -1.0}) {
        const double bin = k0 + sign * offsets[j];
        synthesize({{bin, kAmplitude, 0.3}}, n, frame);
        transform.magnitude(frame.data(), m.data());
        const std::size_t k = peak_bin(m, bin);
        const double truth = bin - static_cast<double>(k);
        const auto e = quenlit::exact_peak(db(m[k - 1]), db(m[k]), db(m[k + 1]), n);
        const double err = std::fabs(e->offset_bins - truth);
        worst_exact = std::max(worst_exact, err);
        row[j] = std::max(row[j], err);
        worst_level = std::max(worst_level, std::fabs(e->level_db - true_level(kAmplitude, n)));
        worst_parabola = std::max(
            worst_parabola, std::fabs(parabola_offset(db(m[k - 1]), db(m[k]), db(m[k + 1])) - truth));
        worst_closed =
            std::max(worst_closed, std::fabs(grandke_offset(m[k - 1], m[k], m[k + 1]) - truth));
      }
      per_offset[j] = std::max(per_offset[j], row[j]);
    }
    std::printf("| 2^%d | %.4f | %.1e | %.1e | %.1e |", lg, worst_parabola, worst_closed, worst_exact,
                worst_level);
    for (double e : row) std::printf(" %.1e |", e);
    std::printf("\n");
  }
  std::printf("| all | | | | |");
  for (double e : per_offset) std::printf(" %.1e |", e);
  std::printf("\n");
}

// The tone's image at negative frequencies: worst offset error over offsets
// and phases, with the tone a few bins above 0 Hz.
void table_image() {
  std::printf("\n### Negative-frequency image: tone a few bins above 0 Hz, 2^12 points\n\n");
  std::printf("| tone near bin | largest offset error (bin) | largest level error (dB) |\n|---|---|---|\n");
  const std::size_t n = 4096;
  FrameTransform transform(n);
  std::vector<double> m(transform.bins()), frame;
  for (int k0 : {2, 3, 5, 10, 20, 50}) {
    double worst = 0, worst_level = 0;
    for (double d = -0.5; d <= 0.5001; d += 0.1) {
      for (int p = 0; p < 8; ++p) {
        const double bin = k0 + d;
        synthesize({{bin, kAmplitude, kPi * p / 8.0}}, n, frame);
        transform.magnitude(frame.data(), m.data());
        const std::size_t k = peak_bin(m, bin);
        if (!(m[k] > m[k - 1] && m[k] > m[k + 1])) continue;
        const auto e = quenlit::exact_peak_linear(m[k - 1], m[k], m[k + 1], n);
        worst = std::max(worst, std::fabs(e->offset_bins - (bin - static_cast<double>(k))));
        worst_level = std::max(worst_level, std::fabs(e->level_db - true_level(kAmplitude, n)));
      }
    }
    std::printf("| %d | %.1e | %.1e |\n", k0, worst, worst_level);
  }
}

// Two tones of equal amplitude a few bins apart: worst error of either.
void table_two_tones() {
  std::printf("\n### Two tones of amplitude 0.5, 2^14 points, over offsets and phases\n\n");
  std::printf(
      "| apart (bins) | largest offset error (bin) | largest level error (dB) |\n|---|---|---|\n");
  const std::size_t n = 16384;
  FrameTransform transform(n);
  std::vector<double> m(transform.bins()), frame;
  for (double apart : {4.0, 6.0, 10.0, 20.0}) {
    double worst = 0, worst_level = 0;
    for (double d = 0.0; d <= 0.5001; d += 0.1) {
      for (int p = 0; p < 4; ++p) {
        const double a = 1000.0 + d;
        const double b = a + apart;
        synthesize({{a, kAmplitude, 0.0}, {b, kAmplitude, kPi * p / 4.0}}, n, frame);
        transform.magnitude(frame.data(), m.data());
        for (double bin : {a, b}) {
          const std::size_t k = peak_bin(m, bin);
          const auto e = quenlit::exact_peak_linear(m[k - 1], m[k], m[k + 1], n);
          worst = std::max(worst, std::fabs(e->offset_bins - (bin - static_cast<double>(k))));
          worst_level = std::max(worst_level, std::fabs(e->level_db - true_level(kAmplitude, n)));
        }
      }
    }
    std::printf("| %.0f | %.1e | %.1e |\n", apart, worst, worst_level);
  }
}

// A weak or equal tone beside a strong one, averaged over consecutive frames
// as the program does (tone phases turning from frame to frame): the worst
// error of either tone by the one-tone estimate and with the neighbour fit.
struct PairMean {
  std::vector<double> x, y;
  std::vector<std::uint32_t> maxima;
};
PairMean pair_mean(FrameTransform& transform, const std::vector<Tone>& tones, std::size_t frames) {
  const std::size_t n = transform.size();
  std::vector<double> m(transform.bins()), sum(transform.bins(), 0.0), frame;
  for (std::size_t f = 0; f < frames; ++f) {
    std::vector<Tone> now = tones;
    for (Tone& t : now) t.phase += 2.0 * kPi * std::fmod(t.bin * static_cast<double>(f), 1.0);
    synthesize(now, n, frame);
    transform.magnitude(frame.data(), m.data());
    for (std::size_t k = 0; k < m.size(); ++k) sum[k] += m[k];
  }
  PairMean p;
  p.x.resize(sum.size());
  p.y.resize(sum.size());
  for (std::size_t k = 0; k < sum.size(); ++k) {
    p.x[k] = static_cast<double>(k);
    p.y[k] = db(sum[k] / static_cast<double>(frames));
  }
  p.maxima = quenlit::local_maxima(p.y.data(), p.y.size());
  return p;
}

void table_neighbours() {
  std::printf("\n### A tone beside a stronger or equal one, Exact, over offsets and phases\n\n");
  std::printf("| frame | Avg | apart (bins) | second tone (dB) | one-tone estimate (bin) |"
              " with the neighbour fit (bin) |\n|---|---|---|---|---|---|\n");
  for (std::size_t n : {std::size_t{4096}, std::size_t{32768}}) {
    FrameTransform transform(n);
    for (std::size_t frames : {std::size_t{1}, std::size_t{10}}) {
      for (auto [apart, below] : {std::pair{3.0, 0.0}, {5.0, 0.0}, {5.0, 40.0}, {8.0, 40.0},
                                  {20.0, 40.0}}) {
        double worst_one = 0.0, worst_fit = 0.0;
        for (double d = 0.0; d < 0.95; d += 0.1) {
          for (int ph = 0; ph < 4; ++ph) {
            const double a = 700.0 + d;
            const double b = a + apart + 0.37 * d;
            const double amp2 = kAmplitude * std::pow(10.0, -below / 20.0);
            const PairMean p = pair_mean(transform, {{a, kAmplitude, 0.0}, {b, amp2, 1.6 * ph}}, frames);
            std::vector<Peak> peaks = quenlit::loudest_in_window_exact(
                p.x.data(), p.y.data(), p.maxima, 0.0, p.x.back(), 10, n).loudest;
            const std::vector<Peak> one = peaks;
            quenlit::refine_with_neighbours({p.x.data(), p.y.data(), p.x.size(), &p.maxima, n, frames},
                                            peaks);
            auto err = [](const std::vector<Peak>& list, double bin) {
              double e = 1e9;
              for (const Peak& q : list) e = std::min(e, std::fabs(q.x - bin));
              return e;
            };
            for (double bin : {a, b}) {
              worst_one = std::max(worst_one, err(one, bin));
              worst_fit = std::max(worst_fit, err(peaks, bin));
            }
          }
        }
        std::printf("| 2^%d | %zu | %.0f | %s | %.1e | %.1e |\n", static_cast<int>(std::log2(n)),
                    frames, apart, below == 0.0 ? "0" : "-40", worst_one, worst_fit);
      }
    }
  }
}

struct Stat {
  double sum = 0.0, sum2 = 0.0;
  long count = 0;
  void add(double e) {
    sum += e;
    sum2 += e * e;
    ++count;
  }
  double mean() const { return count ? sum / static_cast<double>(count) : 0.0; }
  double rms() const { return count ? std::sqrt(sum2 / static_cast<double>(count)) : 0.0; }
};

// A tone in white noise, averaged as the program does (linear magnitudes).
// The signal-to-noise ratio is per bin: the tone's power in its bin when
// centred over the mean noise power of one bin. On the same spectra: the
// parabola, the exact one-tone reading, the exact estimator from the
// magnitudes alone (as for a peak whose bins the frames did not keep), and
// the exact estimator as the program runs it, the frames keeping the complex
// bins around the peak. The bound is the
// Cramer-Rao bound of one frame's frequency, 1/(pi sqrt(snr)) bins with snr
// per bin, over sqrt(Avg); u is the uncertainty the program gives.
void table_noise(int trials) {
  const std::size_t n = 1024;
  FrameTransform transform(n);
  std::vector<double> m(transform.bins()), sum(transform.bins()), frame(n);
  quenlit::FrameBins kept;
  const std::vector<std::uint32_t> watch{static_cast<std::uint32_t>(n / 4)};
  std::vector<double> x(transform.bins()), y(transform.bins());
  for (std::size_t k = 0; k < x.size(); ++k) x[k] = static_cast<double>(k);
  std::mt19937_64 rng(20240611);
  std::normal_distribution<double> gauss;
  std::uniform_real_distribution<double> turn(0.0, 2.0 * kPi);
  const double offsets[] = {0.0, 0.1, 0.2, 0.3, 0.4, 0.5};
  const char* names[] = {"parabola", "exact, one tone", "exact, magnitudes", "exact"};
  constexpr int kRows = static_cast<int>(std::size(names));
  std::printf(
      "\n### Tone in white noise, 2^10 points, %d spectra per offset and row, offsets 0..0.5\n\n",
      trials);
  std::printf(
      "Offset error in bins, estimate minus truth. Bias at 0.1 to 0.4 bin (+ is away from the"
      " nearest bin centre; at 0 it is 0 by symmetry), rms over all six offsets and over the"
      " bound, the mean u the program gives over that rms, and the level error in dB against"
      " the tone's true level.\n\n");
  std::printf(
      "| SNR per bin | Avg | estimator | bias at 0.1 / 0.2 / 0.3 / 0.4 | rms | rms / bound |"
      " u / rms | level bias (dB) | level rms (dB) |\n|---|---|---|---|---|---|---|---|---|\n");
  const double level0 = true_level(kAmplitude, n);
  std::vector<std::string> notes;  // the noise power measured around the peak over the truth
  for (int avg : {1, 10}) {
    for (double snr_db : {1e9, 40.0, 30.0, 20.0, 10.0}) {
      const double snr = std::pow(10.0, snr_db / 10.0);
      const double sigma = kAmplitude * std::sqrt(static_cast<double>(n - 1) / (6.0 * snr));
      const double bound = 1.0 / (kPi * std::sqrt(snr * avg));
      Stat error[kRows][std::size(offsets)], all[kRows], level[kRows], u[kRows], floor;
      double window_power = 0.0;  // sum of w^2, for the true noise power per bin
      for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(n - 1));
        window_power += w * w;
      }
      const double true_floor = sigma * sigma * window_power / (static_cast<double>(n) * n);
      for (std::size_t j = 0; j < std::size(offsets); ++j) {
        for (int t = 0; t < trials; ++t) {
          const double bin = n / 4 + offsets[j];
          const double phase = turn(rng);
          std::fill(sum.begin(), sum.end(), 0.0);
          quenlit::MeanBins bins;
          bins.frames = static_cast<std::size_t>(avg);
          bins.centres = watch;
          for (int f = 0; f < avg; ++f) {
            // Consecutive frames of one continuous tone.
            const double start = phase + 2.0 * kPi * std::fmod(bin * f, 1.0);
            for (std::size_t i = 0; i < n; ++i)
              frame[i] = kAmplitude * std::cos(2.0 * kPi * bin * static_cast<double>(i) / n + start) +
                         (snr_db < 1e8 ? sigma * gauss(rng) : 0.0);
            transform.magnitude(frame.data(), m.data(), watch, kept);
            bins.values.insert(bins.values.end(), kept.values.begin(), kept.values.end());
            for (std::size_t k = 0; k < m.size(); ++k) sum[k] += m[k] / avg;
          }
          const std::size_t k = peak_bin(sum, bin);
          if (!(sum[k] > sum[k - 1] && sum[k] > sum[k + 1])) continue;
          for (std::size_t q = 0; q < y.size(); ++q) y[q] = db(sum[q]);
          const std::vector<std::uint32_t> maxima{static_cast<std::uint32_t>(k)};
          const quenlit::MeanTrace magnitudes{x.data(), y.data(), y.size(), &maxima, n,
                                              static_cast<std::size_t>(avg)};
          quenlit::MeanTrace mean = magnitudes;
          mean.bins = &bins;
          std::vector<Peak> one = quenlit::loudest_in_window_exact(
              x.data(), y.data(), maxima, x[k] - 1.0, x[k] + 1.0, 1, n).loudest;
          std::vector<Peak> parabola = quenlit::loudest_in_window(
              x.data(), y.data(), maxima, x[k] - 1.0, x[k] + 1.0, 1).loudest;
          if (one.empty() || parabola.empty()) continue;
          if (const auto s2 = quenlit::noise_power_near(mean, k); s2 && snr_db < 1e8)
            floor.add(*s2 / true_floor);
          std::vector<Peak> program = one, from_magnitudes = one;
          quenlit::refine_listed_exact(magnitudes, from_magnitudes);
          quenlit::refine_listed_exact(mean, program);
          quenlit::set_uncertainties(mean, false, parabola);
          quenlit::set_uncertainties(mean, true, one);
          const Peak* got[kRows] = {&parabola[0], &one[0], &from_magnitudes[0], &program[0]};
          for (int v = 0; v < kRows; ++v) {
            // Every tone sits above its nearest bin centre, n/4: + is away from it.
            const double e = got[v]->x - bin;
            error[v][j].add(e);
            all[v].add(e);
            level[v].add(got[v]->db - level0);
            u[v].add(got[v]->u);
          }
        }
      }
      if (floor.count) notes.push_back(std::to_string(static_cast<int>(snr_db)) + " dB, Avg " + std::to_string(avg) + ": " + std::to_string(floor.mean()));
      for (int v = 0; v < kRows; ++v) {
        char snr_text[16];
        if (snr_db > 1e8)
          std::snprintf(snr_text, sizeof snr_text, "clean");
        else
          std::snprintf(snr_text, sizeof snr_text, "%.0f dB", snr_db);
        char ratio[16] = "-", u_ratio[16] = "-";
        if (snr_db < 1e8) {
          std::snprintf(ratio, sizeof ratio, "%.2f", all[v].rms() / bound);
          std::snprintf(u_ratio, sizeof u_ratio, "%.2f", u[v].mean() / all[v].rms());
        }
        std::printf(
            "| %s | %d | %s | %+.4f / %+.4f / %+.4f / %+.4f | %.2g | %s | %s | %+.3f | %.3f |\n",
            snr_text, avg, names[v], error[v][1].mean(), error[v][2].mean(), error[v][3].mean(),
            error[v][4].mean(), all[v].rms(), ratio, u_ratio, level[v].mean(), level[v].rms());
      }
    }
  }
  std::printf("\nThe noise power per bin measured around the peak, over the truth:\n\n");
  for (const std::string& note : notes) std::printf("- %s\n", note.c_str());
}

// ---------------------------------------------------------------- benchmarks

// A trace of `tones` isolated tones at assorted offsets, 64 bins apart, on a
// unit axis: every strict maximum is one tone.
struct ToneTrace {
  std::vector<double> x, y;
  std::vector<std::uint32_t> maxima;
};
ToneTrace tone_trace(int tones, std::size_t n) {
  ToneTrace t;
  const std::size_t m = static_cast<std::size_t>(tones) * 64 + 64;
  t.x.resize(m);
  t.y.assign(m, -240.0);
  std::vector<double> lin(m, 0.0);
  for (int j = 0; j < tones; ++j) {
    const double bin = 64.0 * (j + 1) + 0.5 * std::fmod(0.37 * j, 1.0) - 0.25;
    for (std::size_t k = static_cast<std::size_t>(bin) - 1; k <= static_cast<std::size_t>(bin) + 2; ++k)
      lin[k] += 0.125 * std::fabs(quenlit::hann_response(static_cast<double>(k) - bin, n));
  }
  for (std::size_t k = 0; k < m; ++k) {
    t.x[k] = static_cast<double>(k);
    t.y[k] = db(lin[k]);
  }
  t.maxima = quenlit::local_maxima(t.y.data(), m);
  return t;
}

// Seconds per refined peak.
benchmark::Counter per_peak(std::size_t peaks) {
  return benchmark::Counter(static_cast<double>(peaks), benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}

void BM_RefineParabola(benchmark::State& state) {
  const ToneTrace t = tone_trace(64, 1 << 16);
  std::vector<Peak> found;
  for (auto _ : state) {
    quenlit::refine_peaks(t.x.data(), t.y.data(), t.maxima, 0.0, 1e9, found);
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["per_peak"] = per_peak(t.maxima.size());
}

void BM_RefineExact(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const ToneTrace t = tone_trace(64, n);
  std::vector<Peak> found;
  for (auto _ : state) {
    quenlit::refine_peaks_exact(t.x.data(), t.y.data(), t.maxima, 0.0, 1e9, n, found);
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["per_peak"] = per_peak(t.maxima.size());
}

// The peak step of the tick at 2^21 points over the whole band, 30 peaks:
// 40 tones over averaged noise (as bench_tick feeds), or noise alone, whose
// ~350,000 maxima all lie within a few dB of each other: the case the
// ranking bound has least to prune.
struct BandTrace {
  std::vector<double> x, y;
  std::vector<std::uint32_t> maxima;
};
const BandTrace& band_trace(bool with_tones) {
  static BandTrace traces[2];
  BandTrace& t = traces[with_tones ? 1 : 0];
  if (!t.x.empty()) return t;
  const std::size_t n = std::size_t{1} << 21, m = n / 2 + 1;
  std::mt19937_64 rng(99);
  std::normal_distribution<double> gauss;
  // The mean of 100 Rayleigh magnitudes of scale s: near-normal, mean
  // s sqrt(pi/2), deviation s sqrt(2 - pi/2) / 10.
  const double s = 1e-7;
  std::vector<double> lin(m);
  for (double& v : lin) v = s * (std::sqrt(kPi / 2.0) + std::sqrt(2.0 - kPi / 2.0) / 10.0 * gauss(rng));
  if (with_tones) {
    for (int j = 0; j < 40; ++j) {
      const double bin = (500.0 + 500.0 * j) * static_cast<double>(n) / 48000.0 + 0.37 * j;
      const double amp = std::pow(10.0, (-32.0 - 14.0 * j / 39.0) / 20.0);
      for (long k = static_cast<long>(bin) - 3; k <= static_cast<long>(bin) + 4; ++k)
        lin[k] = std::hypot(lin[k], amp * std::fabs(quenlit::hann_response(k - bin, n)));
    }
  }
  t.x.resize(m);
  t.y.resize(m);
  for (std::size_t k = 0; k < m; ++k) {
    t.x[k] = static_cast<double>(k) * 48000.0 / static_cast<double>(n);
    t.y[k] = db(lin[k]);
  }
  t.maxima = quenlit::local_maxima(t.y.data(), m);
  return t;
}

void BM_LoudestParabola(benchmark::State& state) {
  const BandTrace& t = band_trace(state.range(0) != 0);
  for (auto _ : state) {
    auto r = quenlit::loudest_in_window(t.x.data(), t.y.data(), t.maxima, 0.0, 24000.0, 30);
    benchmark::DoNotOptimize(r.loudest.data());
  }
  state.counters["maxima"] = static_cast<double>(t.maxima.size());
}

void BM_LoudestExact(benchmark::State& state) {
  const BandTrace& t = band_trace(state.range(0) != 0);
  for (auto _ : state) {
    auto r = quenlit::loudest_in_window_exact(t.x.data(), t.y.data(), t.maxima, 0.0, 24000.0, 30,
                                              std::size_t{1} << 21);
    benchmark::DoNotOptimize(r.loudest.data());
  }
  state.counters["maxima"] = static_cast<double>(t.maxima.size());
}

// One peak fitted with its neighbour: a tone 40 dB under another 5 bins away
// averaged over `frames` frames.
void BM_NeighbourFit(benchmark::State& state) {
  const std::size_t n = 1 << 15;  // the fit sees only the bins near the pair
  const auto frames = static_cast<std::size_t>(state.range(0));
  FrameTransform transform(n);
  const PairMean p = pair_mean(transform, {{700.3, kAmplitude, 0.0}, {705.61, kAmplitude / 100, 1.0}},
                               frames);
  const std::vector<Peak> start = quenlit::loudest_in_window_exact(
      p.x.data(), p.y.data(), p.maxima, 0.0, p.x.back(), 2, n).loudest;
  for (auto _ : state) {
    std::vector<Peak> peaks = start;
    quenlit::refine_with_neighbours({p.x.data(), p.y.data(), p.x.size(), &p.maxima, n, frames}, peaks);
    benchmark::DoNotOptimize(peaks.data());
  }
}

// One peak in noise refitted over its five bins: 30 dB per bin, Avg 10.
void BM_NoiseFit(benchmark::State& state) {
  const std::size_t n = 1024;
  FrameTransform transform(n);
  std::vector<double> m(transform.bins()), sum(transform.bins(), 0.0), frame(n);
  std::mt19937_64 rng(5);
  std::normal_distribution<double> gauss;
  const double sigma = kAmplitude * std::sqrt(static_cast<double>(n - 1) / (6.0 * 1000.0));
  for (int f = 0; f < 10; ++f) {
    for (std::size_t i = 0; i < n; ++i)
      frame[i] = kAmplitude * std::cos(2.0 * kPi * 256.3 * static_cast<double>(i) / n + 2.0 * kPi * 0.3 * f) +
                 sigma * gauss(rng);
    transform.magnitude(frame.data(), m.data());
    for (std::size_t k = 0; k < m.size(); ++k) sum[k] += m[k] / 10.0;
  }
  std::vector<double> x(sum.size()), y(sum.size());
  for (std::size_t k = 0; k < sum.size(); ++k) {
    x[k] = static_cast<double>(k);
    y[k] = db(sum[k]);
  }
  const std::vector<std::uint32_t> maxima = quenlit::local_maxima(y.data(), y.size());
  const std::vector<Peak> start =
      quenlit::loudest_in_window_exact(x.data(), y.data(), maxima, 255.0, 258.0, 1, n).loudest;
  const quenlit::MeanTrace mean{x.data(), y.data(), y.size(), &maxima, n, 10};
  for (auto _ : state) {
    std::vector<Peak> peaks = start;
    quenlit::refine_in_noise(mean, peaks, {});
    benchmark::DoNotOptimize(peaks.data());
  }
}

BENCHMARK(BM_RefineParabola);
BENCHMARK(BM_NoiseFit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NeighbourFit)->ArgName("frames")->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefineExact)->Arg(1 << 10)->Arg(1 << 21);
BENCHMARK(BM_LoudestParabola)->ArgName("tones")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoudestExact)->ArgName("tones")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// What Exact does after the one-tone reading of the 30 loudest of 40 tones
// over averaged noise at 2^21 points, Avg 100, when every tone stands 20 to
// 50 dB per bin over the noise: each is refitted in noise (the worst case of
// the tick's cost; bench_tick's tones stand too high for any refit). With
// bins:1 every frame kept each tone's complex bins, so each offset is read
// from the 100 frames' phases as well.
void BM_ExactFitsInNoise(benchmark::State& state) {
  const std::size_t n = std::size_t{1} << 21, m = n / 2 + 1;
  std::mt19937_64 rng(99);
  std::normal_distribution<double> gauss;
  const double s = 1e-7;  // Rayleigh scale: noise power per bin 2 s^2
  std::vector<double> lin(m);
  for (double& v : lin) v = s * (std::sqrt(kPi / 2.0) + std::sqrt(2.0 - kPi / 2.0) / 10.0 * gauss(rng));
  constexpr std::size_t kFrames = 100;
  quenlit::MeanBins bins;
  bins.frames = kFrames;
  std::uniform_real_distribution<double> turn(0.0, 2.0 * kPi);
  for (int j = 0; j < 40; ++j) {
    const double bin = (500.0 + 500.0 * j) * static_cast<double>(n) / 48000.0 + 0.37 * j;
    const double amp = s * std::sqrt(2.0) * std::pow(10.0, (20.0 + 30.0 * j / 39.0) / 20.0);
    for (long k = static_cast<long>(bin) - 3; k <= static_cast<long>(bin) + 4; ++k)
      lin[k] = std::hypot(lin[k], amp * std::fabs(quenlit::hann_response(k - bin, n)));
    const auto centre = static_cast<std::uint32_t>(std::lround(bin));
    bins.centres.push_back(centre);
    for (std::size_t f = 0; f < kFrames; ++f) {
      const std::complex<double> a = std::polar(amp, turn(rng));
      for (std::size_t w = 0; w < quenlit::kBinWindowWidth; ++w) {
        const double k = static_cast<double>(centre + w) - static_cast<double>(quenlit::kBinWindowHalf);
        bins.values.push_back(a * quenlit::hann_response(k - bin, n) +
                              std::complex<double>(s * gauss(rng), s * gauss(rng)));
      }
    }
  }
  std::vector<double> x(m), y(m);
  for (std::size_t k = 0; k < m; ++k) {
    x[k] = static_cast<double>(k) * 48000.0 / static_cast<double>(n);
    y[k] = db(lin[k]);
  }
  const std::vector<std::uint32_t> maxima = quenlit::local_maxima(y.data(), m);
  const std::vector<Peak> listed =
      quenlit::loudest_in_window_exact(x.data(), y.data(), maxima, 0.0, 24000.0, 30, n).loudest;
  quenlit::MeanTrace mean{x.data(), y.data(), m, &maxima, n, kFrames};
  if (state.range(0) != 0) mean.bins = &bins;
  int moved = 0;
  for (auto _ : state) {
    std::vector<Peak> peaks = listed;
    quenlit::refine_listed_exact(mean, peaks);
    benchmark::DoNotOptimize(peaks.data());
    moved = 0;
    for (const Peak& p : peaks)
      moved += std::none_of(listed.begin(), listed.end(), [&](const Peak& q) { return q.x == p.x; });
  }
  state.counters["refitted"] = moved;
}
BENCHMARK(BM_ExactFitsInNoise)->ArgName("bins")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--tables") == 0) {
      const int trials = i + 1 < argc ? std::atoi(argv[i + 1]) : 0;
      table_clean();
      table_image();
      table_two_tones();
      table_neighbours();
      table_noise(trials > 0 ? trials : 2000);
      return 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
