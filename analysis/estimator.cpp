#include "analysis/estimator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "analysis/level.h"
#include "analysis/ranking.h"
#include "dsp/hann.h"

namespace quenlit {

namespace {

// sin(pi x) / (pi x), 1 at 0.
double sinc(double x) {
  const double px = std::numbers::pi * x;
  if (std::fabs(px) < 1e-8) return 1.0 - px * px / 6.0;
  return std::sin(px) / px;
}

// sin(pi x) / sin(pi x / n), the Dirichlet kernel of length n without its
// linear phase, written through sinc so that it stays exact near x = 0.
double dirichlet(double x, double n) { return n * sinc(x) / sinc(x / n); }

// The offset d in [0, 0.5] at which a tone puts the ratio alpha between the
// bin next to it and its own bin: K(1-d)/K(d) = alpha. Grandke's closed form
// (2 alpha - 1)/(alpha + 1) is exact for the periodic window as N grows; our
// window differs by O(1/N) (1e-3 bin at N = 1024), so Newton steps on the
// true ratio follow. They take the closed form's slope 3/(2-d)^2, which is
// off by O(1/N) too: each step gains about three digits at N = 1024.
double offset_for_ratio(double alpha, std::size_t n) {
  double d = std::clamp((2.0 * alpha - 1.0) / (alpha + 1.0), 0.0, 0.5);
  for (int step = 0; step < 4; ++step) {
    const double g = hann_response(1.0 - d, n) / hann_response(d, n) - alpha;
    const double next = std::clamp(d - g * (2.0 - d) * (2.0 - d) / 3.0, 0.0, 0.5);
    const double moved = std::fabs(next - d);
    d = next;
    if (moved < 1e-10) break;  // the next step would move it by under 1e-12
  }
  return d;
}

// The exact level of a maximum never exceeds its bin's level b plus the
// correction for the offset that its larger neighbour's level g implies:
// taking the floor off lowers the peak and lowers the ratio, and both the
// offset and the correction grow with the ratio. The correction is
// tabulated over delta = g - b, from the ratio of a centred tone (no
// correction below it) to 0 dB (half a bin), and each delta takes the value
// at the top of its cell.
class LevelBound {
 public:
  explicit LevelBound(std::size_t n) {
    delta0_ = 20.0 * std::log10(hann_response(1.0, n));
    inv_step_ = kCells / -delta0_;
    double rise = 0.0;
    for (int j = 0; j <= kCells; ++j) {
      const double delta = delta0_ * (1.0 - static_cast<double>(j) / kCells);
      const double d = offset_for_ratio(std::min(std::pow(10.0, delta / 20.0), 1.0), n);
      // Room for rounding; never falling, whatever the last digits do.
      rise = std::max(rise, -20.0 * std::log10(hann_response(d, n)) + 1e-9);
      rise_[j] = rise;
    }
  }

  double upper(double a, double b, double g) const {
    const double delta = std::max(a, g) - b;
    if (!(delta > delta0_)) return b + rise_[0];
    const double cell = (delta - delta0_) * inv_step_;
    const int top = cell < kCells ? static_cast<int>(cell) + 1 : kCells;
    return b + rise_[top];
  }

 private:
  static constexpr int kCells = 64;
  double delta0_ = 0.0;
  double inv_step_ = 0.0;
  double rise_[kCells + 1] = {};
};

// The exact peak of candidate i, or its own bin and level when the estimator
// cannot take it, so that the list of peaks is the parabola's one for one.
struct ExactRefiner {
  std::size_t fft_len;
  Peak refine(const double* x, const double* y, std::size_t i, double) const {
    if (const auto p = exact_peak_at(x, y, i, fft_len)) return *p;
    return {x[i], y[i]};
  }
};

// The same with the bound that ranking needs, tabulated once per ranking.
struct BoundedExactRefiner : ExactRefiner {
  LevelBound bound;
  explicit BoundedExactRefiner(std::size_t n) : ExactRefiner{n}, bound(n >= 4 ? n : 4) {}
  double level_bound(const double* y, std::size_t i, double) const {
    return bound.upper(y[i - 1], y[i], y[i + 1]);
  }
};

}  // namespace

// Out of line: inlined into every caller, it bloats the ranking loop and
// slows the exact ranking by a tenth.
double hann_response(double x_bins, std::size_t n) {
  // w[k] = a0 - a1 cos(2 pi k/(n-1)): the cosine has a period of n-1
  // samples, beta = n/(n-1) bins of the n-point transform. The transform is
  // a0 D(x) - a1/2 D(x - beta) - a1/2 D(x + beta), each D carrying the phase
  // e^(-i pi x (n-1)/n). A shift by beta turns that phase by exactly pi, so
  // the side terms change sign and the sum is real.
  static_assert(kHannA0 == kHannA1, "the window's sum below is that of a window 0 at its ends");
  const double nn = static_cast<double>(n);
  const double beta_minus_1 = 1.0 / (nn - 1.0);
  // x - beta as (x - 1) - 1/(n-1): exact near the zero of a side term.
  const double below = (x_bins - 1.0) - beta_minus_1;
  const double above = (x_bins + 1.0) + beta_minus_1;
  const double k = kHannA0 * dirichlet(x_bins, nn) + 0.5 * kHannA1 * dirichlet(below, nn) +
                   0.5 * kHannA1 * dirichlet(above, nn);
  // The window's sum, the value at 0: a0 n - a1, which is a0 (n-1).
  return k / (kHannA0 * (nn - 1.0));
}

std::optional<ExactPeak> exact_peak_linear(double left, double peak, double right,
                                           std::size_t fft_len) {
  if (fft_len < 4 || !std::isfinite(left) || !std::isfinite(peak) || !std::isfinite(right) ||
      !(peak > 0.0))
    return std::nullopt;
  left = std::max(left, 0.0);
  right = std::max(right, 0.0);
  double d = 0.0;
  if (left != right) {
    const bool towards_right = right > left;
    const double alpha = std::min((towards_right ? right : left) / peak, 1.0);
    d = offset_for_ratio(alpha, fft_len);
    if (!towards_right) d = -d;
  }
  return ExactPeak{d, 20.0 * std::log10(peak / hann_response(d, fft_len))};
}

std::optional<ExactPeak> exact_peak(double db_left, double db_peak, double db_right,
                                    std::size_t fft_len) {
  return exact_peak_linear(magnitude_of_level(db_left), magnitude_of_level(db_peak),
                           magnitude_of_level(db_right), fft_len);
}

std::optional<Peak> exact_peak_at(const double* x, const double* y, std::size_t i,
                                  std::size_t fft_len) {
  const auto e = exact_peak(y[i - 1], y[i], y[i + 1], fft_len);
  if (!e) return std::nullopt;
  return Peak{x[i] + e->offset_bins * (x[i] - x[i - 1]), e->level_db};
}

void refine_peaks_exact(const double* x, const double* y,
                        const std::vector<std::uint32_t>& candidates, double v_min, double v_max,
                        std::size_t fft_len, std::vector<Peak>& found) {
  refine_in_window(ExactRefiner{fft_len}, x, y, candidates, v_min, v_max, found);
}

LoudestInWindow loudest_in_window_exact(const double* x, const double* y,
                                        const std::vector<std::uint32_t>& candidates,
                                        double v_min, double v_max, int k, std::size_t fft_len) {
  // Noise far below the k-th peak must cost no refinement, yet in averaged
  // noise hundreds of thousands of maxima lie within the 1.4 dB that the
  // correction can add to a level: the bound is nearly tight.
  return rank_in_window(BoundedExactRefiner(fft_len), x, y, candidates, v_min, v_max, k);
}

}  // namespace quenlit
