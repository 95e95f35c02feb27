#include "analysis/peaks.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "analysis/number.h"
#include "analysis/ranking.h"
#include "analysis/text_format.h"

namespace quenlit {

double index_of(const MeanTrace& t, double x) {
  const double* end = t.x + t.size;
  const double* hi = std::upper_bound(t.x, end, x);
  if (hi == t.x) return 0.0;
  if (hi == end) return static_cast<double>(t.size - 1);
  const std::size_t i = static_cast<std::size_t>(hi - t.x) - 1;
  return static_cast<double>(i) + (x - t.x[i]) / (t.x[i + 1] - t.x[i]);
}

double axis_at(const MeanTrace& t, double pos) {
  const std::size_t i = std::min(static_cast<std::size_t>(std::max(pos, 0.0)), t.size - 2);
  return t.x[i] + (pos - static_cast<double>(i)) * (t.x[i + 1] - t.x[i]);
}

namespace {

// Index range [first, last) of the points whose x may lie in [v_min, v_max].
// Callers still test each point, so NaN bounds behave as a plain scan would.
std::pair<std::size_t, std::size_t> window(const double* x, std::size_t m, double v_min,
                                           double v_max) {
  const double* lo = std::lower_bound(x, x + m, v_min);
  const double* hi = std::upper_bound(x, x + m, v_max);
  if (hi < lo) hi = lo;
  return {static_cast<std::size_t>(lo - x), static_cast<std::size_t>(hi - x)};
}

// The vertex of the parabola through the dB levels at i-1, i and i+1.
struct ParabolaRefiner {
  Peak refine(const double* x, const double* y, std::size_t i, double denom) const {
    const double a = y[i - 1];
    const double b = y[i];
    const double g = y[i + 1];
    const double p = 0.5 * (a - g) / denom;
    const double dx = x[i] - x[i - 1];
    return {x[i] + p * dx, b - 0.25 * (a - g) * p};
  }
  // The vertex of a maximum b between a and g never exceeds
  // b + (2b - a - g)/8, so noise far below the k-th peak costs no division.
  double level_bound(const double* y, std::size_t i, double denom) const {
    const double bound = y[i] - 0.125 * denom;
    return bound + 1e-9 * (1.0 + std::fabs(bound));
  }
};

}  // namespace

int label_precision(double bin_res_hz, AxisUnit unit) {
  const double r = unit.from_hz(bin_res_hz);
  const double prec = std::ceil(-std::log10(r)) + 2.0;
  // Guards the conversion only; no real bin width comes near these limits.
  if (!(prec > 0.0)) return 0;
  return static_cast<int>(std::min(prec, 400.0));
}

std::vector<std::uint32_t> local_maxima(const double* y, std::size_t m) {
  std::vector<std::uint32_t> maxima;
  if (m < 3) return maxima;
  // At most every other point is a strict maximum. Writing every index and
  // advancing only past maxima avoids a branch that noise makes unpredictable.
  maxima.resize(m / 2 + 1);
  std::size_t n = 0;
  for (std::size_t i = 1; i + 1 < m; ++i) {
    maxima[n] = static_cast<std::uint32_t>(i);
    n += static_cast<std::size_t>((y[i] > y[i - 1]) & (y[i] > y[i + 1]));
  }
  maxima.resize(n);
  maxima.shrink_to_fit();
  return maxima;
}

void refine_peaks(const double* x, const double* y, const std::vector<std::uint32_t>& candidates,
                  double v_min, double v_max, std::vector<Peak>& found) {
  refine_in_window(ParabolaRefiner{}, x, y, candidates, v_min, v_max, found);
}

LoudestInWindow loudest_in_window(const double* x, const double* y,
                                  const std::vector<std::uint32_t>& candidates, double v_min,
                                  double v_max, int k) {
  return rank_in_window(ParabolaRefiner{}, x, y, candidates, v_min, v_max, k);
}

std::vector<Peak> loudest_peaks(const std::vector<Peak>& found, int k) {
  LoudestKeeper keeper(k);
  for (std::size_t i = 0; i < found.size(); ++i) keeper.offer(found[i], i);
  return keeper.take();
}

std::optional<YRange> auto_y_range(const double* x, const double* y, std::size_t m, double v_min,
                                   double v_max) {
  const auto [first, last] = window(x, m, v_min, v_max);
  bool any = false;
  double lowest = 0.0;
  double highest = 0.0;
  for (std::size_t j = first; j < last; ++j) {
    if (!(v_min <= x[j] && x[j] <= v_max)) continue;
    if (!any) {
      lowest = highest = y[j];
      any = true;
    } else {
      lowest = std::min(lowest, y[j]);
      highest = std::max(highest, y[j]);
    }
  }
  if (!any) return std::nullopt;
  return YRange{lowest - 5.0, highest + 20.0};
}

std::optional<PeakText> peak_text(double fx, int prec, AxisUnit unit,
                                  std::string_view current_khz) {
  std::string text = format_fixed(fx, prec);
  if (!unit.is_rf()) return PeakText{text, text};

  const auto ref = read_number(current_khz.empty() ? std::string_view("0") : current_khz);
  if (!ref) return std::nullopt;
  if (std::trunc(fx) != std::trunc(*ref)) return PeakText{text, text};

  // Same kHz as the tuning: only the part after the point tells peaks apart.
  const auto point = text.find('.');
  if (point == std::string::npos) return std::nullopt;
  return PeakText{text.substr(point), text};
}

}  // namespace quenlit
