#include "analysis/noise_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>

#include "analysis/estimator.h"
#include "analysis/level.h"
#include "dsp/hann.h"

namespace quenlit {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kBins = 5;  // the peak's bin and two on each side
constexpr int kHalf = kBins / 2;

// e^-x I0(x) and e^-x I1(x), x >= 0, to a few parts in 1e7 (Abramowitz and
// Stegun 9.8.1 to 9.8.4): plenty where noise moves a reading by 3e-4 bin at
// the least.
double i0e(double x) {
  if (x <= 3.75) {
    const double t = (x / 3.75) * (x / 3.75);
    return std::exp(-x) *
           (1.0 + t * (3.5156229 + t * (3.0899424 + t * (1.2067492 + t * (0.2659732 +
                                                                           t * (0.0360768 + t * 0.0045813))))));
  }
  const double u = 3.75 / x;
  return (0.39894228 +
          u * (0.01328592 +
               u * (0.00225319 +
                    u * (-0.00157565 +
                         u * (0.00916281 +
                              u * (-0.02057706 + u * (0.02635537 + u * (-0.01647633 + u * 0.00392377)))))))) /
         std::sqrt(x);
}

double i1e(double x) {
  if (x <= 3.75) {
    const double t = (x / 3.75) * (x / 3.75);
    return std::exp(-x) * x *
           (0.5 + t * (0.87890594 +
                       t * (0.51498869 + t * (0.15084934 + t * (0.02658733 + t * (0.00301532 + t * 0.00032411))))));
  }
  const double u = 3.75 / x;
  return (0.39894228 +
          u * (-0.03988024 +
               u * (-0.00362018 +
                    u * (0.00163801 +
                         u * (-0.01031555 +
                              u * (0.02282967 + u * (-0.02895312 + u * (0.01787654 - u * 0.00420059)))))))) /
         std::sqrt(x);
}

// Far above the noise the series in 1/v is exact to rounding, where the
// Bessel form would lose the noise's share in cancellation.
constexpr double kSeriesFrom = 100.0;

double rician_variance(double amplitude, double s2) {
  if (!(s2 > 0.0)) return 0.0;
  const double v = amplitude * amplitude / s2;
  if (v > kSeriesFrom) return 0.5 * s2 * (1.0 - 0.25 / v);
  const double mean = rician_mean(amplitude, s2);
  return std::max(amplitude * amplitude + s2 - mean * mean, 0.0);
}

// d mean / d amplitude.
double rician_slope(double amplitude, double s2) {
  const double h = 1e-4 * (amplitude + std::sqrt(s2));
  const double lo = std::max(amplitude - h, 0.0);
  return (rician_mean(amplitude + h, s2) - rician_mean(lo, s2)) / (amplitude + h - lo);
}

double linear(double db) { return std::max(magnitude_of_level(db), 0.0); }

// The median magnitude of the mean of `frames` Rayleigh magnitudes, over
// sqrt(s2): sqrt(ln 2) for one, towards sqrt(pi)/2 as more are averaged.
double median_factor(std::size_t frames) {
  if (frames <= 1) return std::sqrt(std::log(2.0));
  return std::sqrt(kPi) / 2.0 - 0.0487 / static_cast<double>(frames);
}

// The maximum of a smooth, single-peaked score over [lo, hi] by golden
// section, to `tolerance`: the middle of the last bracket.
template <class Score>
double golden_max(const Score& score, double lo, double hi, double tolerance) {
  constexpr double kGolden = 0.6180339887498949;
  double a = lo, b = hi;
  double x1 = b - kGolden * (b - a), x2 = a + kGolden * (b - a);
  double f1 = score(x1), f2 = score(x2);
  while (b - a > tolerance) {
    if (f1 > f2) {
      b = x2;
      x2 = x1;
      f2 = f1;
      x1 = b - kGolden * (b - a);
      f1 = score(x1);
    } else {
      a = x1;
      x1 = x2;
      f1 = f2;
      x2 = a + kGolden * (b - a);
      f2 = score(x2);
    }
  }
  return 0.5 * (a + b);
}

// From near the best, the vertex of the parabola through the score at d - h,
// d and d + h; d itself when the score does not curve down there or the
// vertex lies further than 2h away. The scores here are smooth, so two such
// steps from within 1e-3 bin land within 1e-9.
template <class Score>
double parabola_vertex(const Score& score, double d, double h) {
  const double below = score(d - h), at = score(d), above = score(d + h);
  const double curve = below - 2.0 * at + above;
  if (!(curve < 0.0)) return d;
  const double step = 0.5 * h * (below - above) / curve;
  return std::fabs(step) <= 2.0 * h ? d + step : d;
}

template <std::size_t N>
using Square = std::array<std::array<double, N>, N>;

// C = L L^T in place over the leading count x count block (L in the lower
// triangle); false when C is not positive definite.
template <std::size_t N>
bool cholesky(Square<N>& c, int count) {
  for (int a = 0; a < count; ++a) {
    for (int b = 0; b <= a; ++b) {
      double sum = c[a][b];
      for (int q = 0; q < b; ++q) sum -= c[a][q] * c[b][q];
      if (a == b) {
        if (!(sum > 0.0)) return false;
        c[a][a] = std::sqrt(sum);
      } else {
        c[a][b] = sum / c[b][b];
      }
    }
  }
  return true;
}

// v = L^-1 v over the leading count entries.
template <std::size_t N>
void forward_solve(const Square<N>& l, std::array<double, N>& v, int count) {
  for (int a = 0; a < count; ++a) {
    double s = v[a];
    for (int q = 0; q < a; ++q) s -= l[a][q] * v[q];
    v[a] = s / l[a][a];
  }
}

// The weighted least squares fit of a |K(k - d)| to the tone's shares S of
// the five bins k = -2..2 around the peak's bin, for the offset d.
class BinFit {
 public:
  BinFit(const std::array<double, kBins>& share, std::size_t n) : share_(share), n_(n) {}

  // Each bin's scatter as the tone's share, for a tone of amplitude a at d.
  void weigh(double a, double d, double s2, std::size_t frames) {
    for (int j = 0; j < kBins; ++j) {
      const double expected = a * std::fabs(hann_response(j - kHalf - d, n_));
      const double spread = std::sqrt(rician_variance(expected, s2) / static_cast<double>(frames));
      // A bin deep in the noise tells next to nothing of its share.
      sd_[j] = spread / std::max(rician_slope(expected, s2), 1e-3);
      // Only the part of a bin's noise in phase with its tone moves its
      // magnitude together with its neighbours'; deep in the noise, little
      // of it is (a factor that goes from 1 far above the noise to 0 in it,
      // chosen by how well the fit reads, bench_estimator --tables).
      coherence_[j] = std::sqrt(-std::expm1(-expected * expected / s2));
    }
  }

  double score(double d) const {
    double unused = 0.0;
    return score(d, unused);
  }
  // How well the response at d fits, larger better, and its amplitude.
  double score(double d, double& amplitude) const {
    std::array<double, kBins> k{}, sign{};
    for (int j = 0; j < kBins; ++j) {
      const double r = hann_response(j - kHalf - d, n_);
      k[j] = std::fabs(r);
      sign[j] = r < 0.0 ? -1.0 : 1.0;
    }
    // The window makes neighbouring bins' noise correlated: 2/3 one bin
    // apart, 1/6 two apart (the transform of its square), which reaches the
    // magnitudes with the signs of the response.
    constexpr double kCorrelation[kBins] = {1.0, 2.0 / 3.0, 1.0 / 6.0, 0.0, 0.0};
    Square<kBins> c{};
    for (int a = 0; a < kBins; ++a)
      for (int b = 0; b < kBins; ++b)
        c[a][b] = (a == b ? 1.0 : kCorrelation[std::abs(a - b)] * coherence_[a] * coherence_[b]) *
                  sign[a] * sign[b] * sd_[a] * sd_[b];
    // Cholesky: C = L L^T, then K^T C^-1 K and K^T C^-1 S from L^-1 K, L^-1 S.
    if (!cholesky(c, kBins)) return -1.0;
    std::array<double, kBins> zk = k, zs = share_;
    forward_solve(c, zk, kBins);
    forward_solve(c, zs, kBins);
    double kk = 0.0, ks = 0.0;
    for (int a = 0; a < kBins; ++a) {
      kk += zk[a] * zk[a];
      ks += zk[a] * zs[a];
    }
    if (!(kk > 0.0)) return -1.0;
    amplitude = ks / kk;
    return ks * ks / kk;
  }

  // The best offset within [lo, hi], by golden section to `tolerance` bin.
  double best(double lo, double hi, double tolerance, double& amplitude) const {
    const double d = golden_max([this](double x) { return score(x); }, lo, hi, tolerance);
    score(d, amplitude);
    return d;
  }

  // One step to the vertex of the score's parabola (parabola_vertex).
  double vertex(double d, double h) const {
    return parabola_vertex([this](double x) { return score(x); }, d, h);
  }

 private:
  std::array<double, kBins> share_;
  std::array<double, kBins> sd_{};
  std::array<double, kBins> coherence_{};
  std::size_t n_;
};

// Sum over m = 0..n-1 of cos(beta m + gamma).
double cos_sum(double beta, double gamma, double n) {
  const double half = std::sin(0.5 * beta);
  if (std::fabs(half) < 1e-300) return n * std::cos(gamma);
  return std::sin(0.5 * n * beta) / half * std::cos(gamma + 0.5 * (n - 1.0) * beta);
}

// The phase fit's bins: the peak's and three each side, all within a kept
// window while the peak stays within a bin of its centre.
constexpr int kPhaseBins = 7;
constexpr int kPhaseHalf = kPhaseBins / 2;
static_assert(kPhaseHalf < static_cast<int>(kBinWindowHalf));
// How far from a peak other tones are looked for: as far as their main lobes
// reach into its seven bins.
constexpr long kNearReach = kPhaseHalf + 2;

// Each frame's bins around a peak (those of the seven that no other tone's
// main lobe covers) as one complex amplitude times the window's
// response, in Gaussian noise of covariance window_noise_correlation: the
// amplitudes unknown and free from frame to frame (the tone's phase wanders),
// the offset common. Its maximum likelihood offset maximises
// sum_f |r' C^-1 y_f|^2 / r' C^-1 r over the response r; with C = L L' and
// z_f = L^-1 y_f that is q' M q / q'q, q = L^-1 r, M = sum_f Re(z_f z_f^H),
// so each step costs the same whatever the frames.
class PhaseFit {
 public:
  // The bins at `offsets` from the peak's bin (count of them, ascending), in
  // window `w` of b, whose index `at` is the peak's bin.
  PhaseFit(const MeanBins& b, std::size_t w, std::size_t at, const std::array<int, kPhaseBins>& offsets,
           int count, std::size_t n)
      : n_(n), offsets_(offsets), count_(count) {
    std::array<double, kPhaseBins> correlation{};
    for (int d = 0; d < kPhaseBins; ++d) correlation[d] = window_noise_correlation(d, n);
    for (int a = 0; a < count_; ++a)
      for (int c = 0; c < count_; ++c) l_[a][c] = correlation[std::abs(offsets_[a] - offsets_[c])];
    ok_ = cholesky(l_, count_);
    if (!ok_) return;
    // P = sum_f Re(y_f y_f^H) first, then M = L^-1 P L^-T: the frames cost
    // one outer product each.
    Square<kPhaseBins> p{};
    for (std::size_t f = 0; f < b.frames; ++f) {
      const std::complex<double>* y = b.values.data() + (w * b.frames + f) * kBinWindowWidth + at;
      for (int a = 0; a < count_; ++a)
        for (int c = a; c < count_; ++c) {
          const std::complex<double> ya = y[offsets_[a]], yc = y[offsets_[c]];
          p[a][c] += ya.real() * yc.real() + ya.imag() * yc.imag();
        }
    }
    for (int a = 0; a < count_; ++a)
      for (int c = 0; c < a; ++c) p[a][c] = p[c][a];
    for (int a = 0; a < count_; ++a) forward_solve(l_, p[a], count_);  // P symmetric: rows are columns
    for (int a = 0; a < count_; ++a) {
      std::array<double, kPhaseBins> row{};
      for (int c = 0; c < count_; ++c) row[c] = p[c][a];
      forward_solve(l_, row, count_);
      for (int c = 0; c < count_; ++c) m_[a][c] = row[c];
    }
  }
  bool ok() const { return ok_; }

  double score(double d) const {
    std::array<double, kPhaseBins> q{};
    for (int j = 0; j < count_; ++j) q[j] = hann_response(offsets_[j] - d, n_);
    forward_solve(l_, q, count_);
    double qq = 0.0, qmq = 0.0;
    for (int a = 0; a < count_; ++a) {
      qq += q[a] * q[a];
      double row = 0.0;
      for (int c = 0; c < count_; ++c) row += m_[a][c] * q[c];
      qmq += q[a] * row;
    }
    return qq > 0.0 ? qmq / qq : -1.0;
  }

  // The best offset within [lo, hi]: golden section to 1e-3 bin, then two
  // steps to the vertex of the parabola through the score.
  double best(double lo, double hi) const {
    const auto at = [this](double x) { return score(x); };
    return parabola_vertex(at, parabola_vertex(at, golden_max(at, lo, hi, 1e-3), 1e-3), 1e-5);
  }

 private:
  std::size_t n_;
  std::array<int, kPhaseBins> offsets_;
  int count_;
  bool ok_ = false;
  Square<kPhaseBins> l_{};
  Square<kPhaseBins> m_{};
};

// Other tones close to bin `own`: strict maxima other than it that stand
// 10 dB or more over the noise power s2 (noise alone almost never does).
struct NearTones {
  std::array<long, 2 * kNearReach + 1> at{};
  int count = 0;
  // Whether one lies within `reach` bins of bin k.
  bool within(long k, long reach) const {
    for (int j = 0; j < count; ++j)
      if (std::labs(at[j] - k) <= reach) return true;
    return false;
  }
};

NearTones tones_near(const MeanTrace& t, long own, double s2) {
  NearTones out;
  if (!t.maxima) return out;
  const double above = 10.0 * std::log10(s2) + 10.0;
  const std::vector<std::uint32_t>& m = *t.maxima;
  for (auto it = std::lower_bound(m.begin(), m.end(), static_cast<std::uint32_t>(std::max(own - kNearReach, 0L)));
       it != m.end() && static_cast<long>(*it) <= own + kNearReach; ++it) {
    if (static_cast<long>(*it) != own && t.y[*it] >= above) out.at[out.count++] = static_cast<long>(*it);
  }
  return out;
}

// The offset from bin `own` of the peak read from its frames' phases, when
// every frame of the mean kept its bins; nothing otherwise. Bins within two
// of another tone, under its main lobe, are left out; the peak's own three
// must stay.
std::optional<double> phase_offset(const MeanTrace& t, long own, double d0, const NearTones& near) {
  if (!t.bins || t.bins->frames != std::max<std::size_t>(t.frames, 1) || t.fft_len < 4)
    return std::nullopt;
  const MeanBins& b = *t.bins;
  // The window whose centre is nearest the peak's bin, if it holds all seven.
  const auto first = std::lower_bound(b.centres.begin(), b.centres.end(),
                                      static_cast<std::uint32_t>(std::max(own - 1, 0L)));
  std::optional<std::size_t> w;
  long best = 0;
  for (auto it = first; it != b.centres.end() && static_cast<long>(*it) <= own + 1; ++it) {
    const long off = std::labs(static_cast<long>(*it) - own);
    if (!w || off < best) {
      w = static_cast<std::size_t>(it - b.centres.begin());
      best = off;
    }
  }
  if (!w || b.values.size() < (*w + 1) * b.frames * kBinWindowWidth) return std::nullopt;
  const long at = own - (static_cast<long>(b.centres[*w]) - static_cast<long>(kBinWindowHalf));
  if (at < kPhaseHalf || at + kPhaseHalf >= static_cast<long>(kBinWindowWidth)) return std::nullopt;
  std::array<int, kPhaseBins> offsets{};
  int count = 0;
  for (int j = -kPhaseHalf; j <= kPhaseHalf; ++j) {
    if (!near.within(own + j, 2)) {
      offsets[count++] = j;
    } else if (std::abs(j) <= 1) {
      return std::nullopt;
    }
  }
  const PhaseFit fit(b, *w, static_cast<std::size_t>(at), offsets, count, t.fft_len);
  if (!fit.ok()) return std::nullopt;
  const double d = fit.best(std::max(d0 - 0.3, -1.0), std::min(d0 + 0.3, 1.0));
  if (!std::isfinite(d) || std::fabs(d - d0) > 0.5) return std::nullopt;
  return d;
}

// Where a peak sits in the trace, and the noise power per bin around it.
struct Floor {
  double pos = 0.0;
  long own = 0;
  std::optional<double> s2;
};

Floor floor_at(const MeanTrace& t, double x) {
  Floor f;
  f.pos = index_of(t, x);
  f.own = std::lround(f.pos);
  if (f.own >= 0 && f.own < static_cast<long>(t.size))
    f.s2 = noise_power_near(t, static_cast<std::size_t>(f.own));
  return f;
}

// Whether the trace is long enough for a refit at all.
bool refits(const MeanTrace& t) { return t.size >= 2 * kHalf + 1 && t.fft_len >= 4; }

// A refitted peak, and whether its offset came from the frames' phases.
struct Refit {
  Peak peak;
  bool by_phase = false;
};

std::optional<Refit> refit(const MeanTrace& t, const Peak& peak, const Floor& floor) {
  const double pos = floor.pos;
  const long own = floor.own;
  if (own < kHalf || own + kHalf >= static_cast<long>(t.size)) return std::nullopt;
  const std::optional<double>& s2 = floor.s2;
  const double a0 = std::pow(10.0, peak.db / 20.0);
  if (!s2 || !(*s2 > 0.0)) return std::nullopt;
  // Far above the noise the one-tone reading is exact; deep in it, with few
  // spectra averaged, undoing the Rician mean of single bins reads worse.
  const std::size_t frames = std::max<std::size_t>(t.frames, 1);
  const double snr_db = 20.0 * std::log10(a0) - 10.0 * std::log10(*s2);
  if (!(snr_db < kNoiseFitBelowDb)) return std::nullopt;
  const double d0 = pos - static_cast<double>(own);
  const NearTones near = tones_near(t, own, *s2);
  const double total_db = snr_db + 10.0 * std::log10(frames);
  if (!(total_db >= kNoiseFitFromDb)) {
    // The phases read well lower down, where the magnitudes' level stands.
    if (!(total_db >= kPhaseFitFromDb)) return std::nullopt;
    const auto by_phase = phase_offset(t, own, d0, near);
    if (!by_phase) return std::nullopt;
    return Refit{Peak{axis_at(t, static_cast<double>(own) + *by_phase), peak.db, peak.u}, true};
  }
  // Another tone's main lobe over the five bins would pass for this one's
  // share of them: the one-tone reading, from the peak's two largest bins,
  // stands then, and its level with any offset the phases give.
  const bool crowded = near.within(own, kHalf + 2);
  std::array<double, kBins> share{};
  for (int j = 0; j < kBins; ++j) share[j] = rician_amplitude(linear(t.y[own - kHalf + j]), *s2);
  BinFit fit(share, t.fft_len);
  double d = d0, a = a0;
  // The offset from the phases where the frames kept them, which tell more;
  // the level from the magnitudes at that offset, each frame's noise undone.
  if (const auto by_phase = phase_offset(t, own, d0, near)) {
    d = *by_phase;
    if (crowded) return Refit{Peak{axis_at(t, static_cast<double>(own) + d), peak.db, peak.u}, true};
    for (int pass = 0; pass < 2; ++pass) {
      fit.weigh(a, d, *s2, frames);
      if (!(fit.score(d, a) >= 0.0) || !(a > 0.0)) return std::nullopt;
    }
    return Refit{Peak{axis_at(t, static_cast<double>(own) + d), 20.0 * std::log10(a), peak.u}, true};
  }
  if (crowded) return std::nullopt;
  // Weights from the one-tone reading first, then from that fit's; the
  // search to 1e-3 bin, and the last steps by the score's curvature to well
  // under the least scatter noise leaves (5e-5 bin at 60 dB per bin, Avg 100).
  const double lo = std::max(d0 - 0.3, -1.0), hi = std::min(d0 + 0.3, 1.0);
  for (int pass = 0; pass < 2; ++pass) {
    fit.weigh(a, d, *s2, frames);
    d = fit.best(lo, hi, 1e-3, a);
    if (!std::isfinite(d) || !(a > 0.0)) return std::nullopt;
  }
  d = fit.vertex(fit.vertex(d, 1e-3), 1e-5);
  if (!(fit.score(d, a) >= 0.0) || !std::isfinite(d) || !(a > 0.0)) return std::nullopt;
  if (std::fabs(d - d0) > 0.5) return std::nullopt;
  return Refit{Peak{axis_at(t, static_cast<double>(own) + d), 20.0 * std::log10(a), peak.u}, false};
}

// The standard uncertainty of peak p in the axis unit, from the noise power
// s2 around it; 0 when that is not known, but for the parabola's own bias.
double uncertainty(const MeanTrace& t, const Peak& p, const std::optional<double>& s2, bool exact,
                   bool by_phase = false) {
  if (t.size < 2) return 0.0;
  const double bin = std::fabs(t.x[1] - t.x[0]);
  const double frames = static_cast<double>(std::max<std::size_t>(t.frames, 1));
  double u = 0.0;  // bins
  const double a = std::pow(10.0, p.db / 20.0);
  if (s2 && *s2 > 0.0 && a > 0.0 && std::isfinite(a)) {
    const double snr = a * a / *s2;
    const double snr_db = 10.0 * std::log10(snr);
    const double kappa = by_phase ? phase_kappa(10.0 * std::log10(snr * frames)) : noise_kappa(snr_db, exact);
    u = kappa / (kPi * std::sqrt(snr * frames));
  }
  // The parabola's bias is up to 0.016 bin whatever the noise: a rectangular
  // spread of that half-width.
  if (!exact) u = std::hypot(u, 0.016 / std::sqrt(3.0));
  return u * bin;
}

void sort_highest_first(std::vector<Peak>& peaks) {
  std::stable_sort(peaks.begin(), peaks.end(), [](const Peak& a, const Peak& b) {
    return a.db > b.db || (a.db == b.db && a.x < b.x);
  });
}

}  // namespace

double rician_mean(double amplitude, double s2) {
  if (!(s2 > 0.0)) return amplitude;
  const double v = amplitude * amplitude / s2;
  if (v > kSeriesFrom) return amplitude * (1.0 + 0.25 / v + 1.0 / (32.0 * v * v));
  // sqrt(pi s2)/2 L_1/2(-v), with e^(-v/2) carried by the scaled Bessel functions.
  const double x = 0.5 * v;
  return 0.5 * std::sqrt(kPi * s2) * ((1.0 + v) * i0e(x) + v * i1e(x));
}

double rician_amplitude(double mean, double s2) {
  if (!(s2 > 0.0)) return std::max(mean, 0.0);
  if (!(mean > rician_mean(0.0, s2))) return 0.0;
  // Newton from the first order of the series, which the mean never falls under.
  double a = std::sqrt(std::max(mean * mean - 0.5 * s2, 0.0));
  for (int step = 0; step < 30; ++step) {
    const double next = std::max(a - (rician_mean(a, s2) - mean) / std::max(rician_slope(a, s2), 1e-12), 0.0);
    const double moved = std::fabs(next - a);
    a = next;
    if (moved <= 1e-13 * (a + std::sqrt(s2))) break;
  }
  return a;
}

std::optional<double> noise_power_near(const MeanTrace& t, std::size_t i) {
  constexpr std::size_t kFrom = 8, kTo = 23;
  std::array<double, 2 * (kTo - kFrom + 1)> m{};
  std::size_t count = 0;
  for (std::size_t j = kFrom; j <= kTo; ++j) {
    if (i >= j) m[count++] = linear(t.y[i - j]);
    if (i + j < t.size) m[count++] = linear(t.y[i + j]);
  }
  if (count < kFrom) return std::nullopt;
  const auto end = m.begin() + static_cast<long>(count);
  auto upper = m.begin() + static_cast<long>(count / 2);
  std::nth_element(m.begin(), upper, end);
  double median = *upper;
  if (count % 2 == 0) median = 0.5 * (median + *std::max_element(m.begin(), upper));
  const double s = median / median_factor(t.frames);
  // The median of 32 neighbouring bins scatters, and its square reads high
  // by that scatter: 3.7% for one spectrum, falling as 1/frames (measured
  // on white noise through the transform, bench_estimator --tables).
  return s * s / (1.0 + 0.037 / static_cast<double>(std::max<std::size_t>(t.frames, 1)));
}

void refine_in_noise(const MeanTrace& t, std::vector<Peak>& peaks, const std::vector<bool>& skip) {
  if (peaks.empty() || !refits(t)) return;
  bool changed = false;
  for (std::size_t p = 0; p < peaks.size(); ++p) {
    if (p < skip.size() && skip[p]) continue;
    if (const auto fitted = refit(t, peaks[p], floor_at(t, peaks[p].x))) {
      peaks[p] = fitted->peak;
      changed = true;
    }
  }
  if (changed) sort_highest_first(peaks);
}

void refine_listed_exact(const MeanTrace& t, std::vector<Peak>& peaks) {
  std::vector<bool> fitted;
  refine_with_neighbours(t, peaks, &fitted);
  // One floor per peak for its refit and its uncertainty, unless the refit
  // took it into the next bin.
  bool changed = false;
  for (std::size_t p = 0; p < peaks.size(); ++p) {
    Floor floor = floor_at(t, peaks[p].x);
    bool by_phase = false;
    if (!fitted[p] && refits(t)) {
      if (const auto refitted = refit(t, peaks[p], floor)) {
        peaks[p] = refitted->peak;
        by_phase = refitted->by_phase;
        changed = true;
        if (std::lround(index_of(t, peaks[p].x)) != floor.own) floor = floor_at(t, peaks[p].x);
      }
    }
    peaks[p].u = uncertainty(t, peaks[p], floor.s2, true, by_phase);
  }
  if (changed) sort_highest_first(peaks);
}

namespace {

// Spread over the bound against signal-to-noise ratio in dB, as measured
// through the real transform (bench_estimator --tables).
using KappaTable = std::array<std::pair<double, double>, 4>;
constexpr KappaTable kMagnitudeKappa{{{10.0, 2.0}, {20.0, 1.67}, {30.0, 1.57}, {40.0, 1.5}}};
// The same over Avg 1 and 10 at the same total, rising near the threshold
// where a frame's noise starts to pass for the tone.
constexpr KappaTable kPhaseKappa{{{10.0, 1.55}, {20.0, 1.32}, {30.0, 1.3}, {40.0, 1.29}}};

// Linear in dB between the entries, the end values beyond them.
double kappa_from(const KappaTable& table, double db) {
  if (db <= table.front().first) return table.front().second;
  for (std::size_t j = 1; j < table.size(); ++j) {
    if (db <= table[j].first) {
      const auto [x0, y0] = table[j - 1];
      const auto [x1, y1] = table[j];
      return y0 + (y1 - y0) * (db - x0) / (x1 - x0);
    }
  }
  return table.back().second;
}

}  // namespace

double noise_kappa(double snr_db, bool exact) {
  if (!exact) return 1.85;
  if (snr_db >= kNoiseFitBelowDb) return 1.85;  // the one-tone reading, not refitted
  return kappa_from(kMagnitudeKappa, snr_db);
}

double window_noise_correlation(int d, std::size_t n) {
  // Sum of w^2 cos(2 pi d (m - (n-1)/2)/n) over the window, w^2 = 3/8 -
  // cos(theta m)/2 + cos(2 theta m)/8 with theta = 2 pi/(n-1), over its value at 0.
  static_assert(kHannA0 == 0.5 && kHannA1 == 0.5, "the square below is that of this window");
  const double nn = static_cast<double>(n);
  const double theta = 2.0 * kPi / (nn - 1.0);
  auto q = [&](int dd) {
    const double phi = 2.0 * kPi * dd / nn;
    const double gamma = -phi * 0.5 * (nn - 1.0);
    constexpr double kAlpha[3] = {3.0 / 8.0, -0.5, 1.0 / 8.0};
    double sum = 0.0;
    for (int p = 0; p < 3; ++p)
      sum += 0.5 * kAlpha[p] * (cos_sum(p * theta + phi, gamma, nn) + cos_sum(p * theta - phi, -gamma, nn));
    return sum;
  };
  return q(d) / q(0);
}

double phase_kappa(double total_db) {
  return kappa_from(kPhaseKappa, total_db);
}

void set_uncertainties(const MeanTrace& t, bool exact, std::vector<Peak>& peaks) {
  for (Peak& p : peaks) p.u = uncertainty(t, p, floor_at(t, p.x).s2, exact);
}

}  // namespace quenlit
