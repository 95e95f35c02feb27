#include "analysis/peaks.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "analysis/number.h"
#include "analysis/text_format.h"

namespace quenlit {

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

// The vertex of the parabola through the levels at i-1, i, i+1.
Peak refine_at(const double* x, const double* y, std::size_t i, double denom) {
  const double a = y[i - 1];
  const double b = y[i];
  const double g = y[i + 1];
  const double p = 0.5 * (a - g) / denom;
  const double dx = x[i] - x[i - 1];
  return {x[i] + p * dx, b - 0.25 * (a - g) * p};
}

// Keeps the k best of the peaks offered to it in a small heap: one pass over
// hundreds of thousands of maxima instead of sorting them all. Equal levels
// rank by the order in which they were offered, as a stable sort would leave
// them.
class LoudestKeeper {
 public:
  explicit LoudestKeeper(std::size_t keep) : keep_(keep) { best_.reserve(keep); }

  bool full() const { return best_.size() == keep_; }
  // The level of the last of the kept peaks; only when full().
  double last_level() const { return best_.front().peak.db; }

  void offer(const Peak& peak, std::size_t order) {
    if (keep_ == 0) return;
    const Ranked r{peak, order};
    if (best_.size() < keep_) {
      best_.push_back(r);
      std::push_heap(best_.begin(), best_.end(), ranks_before);
    } else if (ranks_before(r, best_.front())) {
      std::pop_heap(best_.begin(), best_.end(), ranks_before);
      best_.back() = r;
      std::push_heap(best_.begin(), best_.end(), ranks_before);
    }
  }

  std::vector<Peak> take() {
    std::sort_heap(best_.begin(), best_.end(), ranks_before);
    std::vector<Peak> loudest;
    loudest.reserve(best_.size());
    for (const Ranked& r : best_) loudest.push_back(r.peak);
    return loudest;
  }

 private:
  struct Ranked {
    Peak peak;
    std::size_t order;
  };
  static bool ranks_before(const Ranked& l, const Ranked& r) {
    if (l.peak.db != r.peak.db) return l.peak.db > r.peak.db;
    return l.order < r.order;
  }

  std::size_t keep_;
  std::vector<Ranked> best_;  // a heap whose front ranks last
};

}  // namespace

int label_precision(double bin_res_hz, bool rf_mode) {
  const double r = rf_mode ? bin_res_hz / 1000.0 : bin_res_hz;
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
  found.clear();
  for_each_candidate_in_window(x, y, candidates, v_min, v_max, [&](std::size_t i, double denom) {
    found.push_back(refine_at(x, y, i, denom));
  });
}

LoudestInWindow loudest_in_window(const double* x, const double* y,
                                  const std::vector<std::uint32_t>& candidates, double v_min,
                                  double v_max, int k) {
  LoudestInWindow result;
  LoudestKeeper keeper(k > 0 ? static_cast<std::size_t>(k) : 0);
  std::size_t order = 0;
  for_each_candidate_in_window(x, y, candidates, v_min, v_max, [&](std::size_t i, double denom) {
    result.any = true;
    const std::size_t this_order = order++;
    if (k <= 0) return;
    if (keeper.full()) {
      // The bound, with room for rounding, below the last kept level: this
      // peak can neither beat nor tie it.
      const double bound = y[i] - 0.125 * denom;
      if (bound + 1e-9 * (1.0 + std::fabs(bound)) < keeper.last_level()) return;
    }
    keeper.offer(refine_at(x, y, i, denom), this_order);
  });
  result.loudest = keeper.take();
  return result;
}

std::vector<Peak> loudest_peaks(const std::vector<Peak>& found, int k) {
  LoudestKeeper keeper(k > 0 ? static_cast<std::size_t>(k) : 0);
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

std::optional<PeakText> peak_text(double fx, int prec, bool rf_mode, std::string_view current_khz) {
  std::string text = format_fixed(fx, prec);
  if (!rf_mode) return PeakText{text, text};

  const auto ref = read_number(current_khz.empty() ? std::string_view("0") : current_khz);
  if (!ref) return std::nullopt;
  if (std::trunc(fx) != std::trunc(*ref)) return PeakText{text, text};

  // Same kHz as the tuning: only the part after the point tells peaks apart.
  const auto point = text.find('.');
  if (point == std::string::npos) return std::nullopt;
  return PeakText{text.substr(point), text};
}

std::string peaks_status_line(const std::vector<std::string>& texts) {
  std::string line = "PEAKS (by Amp): ";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) line += " | ";
    line += texts[i];
  }
  return line;
}

}  // namespace quenlit
