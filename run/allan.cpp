/*
 * Computes Allan deviations from running sums, so that a longer averaging time costs no more per
 * term. Both public functions build a Prefix and pass it to adev_of, and allan_curve uses one
 * Prefix for all its averaging factors.
 */
#include "run/allan.h"

#include <cmath>

namespace quenlit {

namespace {

// Running sums of y (as offsets from the first reading present) and of the
// missing readings, so that each term costs O(1).
struct Prefix {
  std::vector<long double> sum;
  std::vector<std::size_t> missing;

  explicit Prefix(const std::vector<double>& y) : sum(y.size() + 1, 0.0L), missing(y.size() + 1, 0) {
    // Stays 0 when every reading is NaN; adev_of then finds no usable term. The value chosen
    // cancels out in the differences.
    double origin = 0.0;
    for (double v : y) {
      if (!std::isnan(v)) {
        origin = v;
        break;
      }
    }
    for (std::size_t i = 0; i < y.size(); ++i) {
      const bool gap = std::isnan(y[i]);
      sum[i + 1] = sum[i] + (gap ? 0.0L : static_cast<long double>(y[i] - origin));
      missing[i + 1] = missing[i] + (gap ? 1 : 0);
    }
  }
};

std::optional<double> adev_of(const Prefix& p, std::size_t n, std::size_t m, std::size_t* terms) {
  if (m == 0 || n < 2 * m) return std::nullopt;
  long double total = 0.0L;
  std::size_t used = 0;
  for (std::size_t j = 0; j + 2 * m <= n; ++j) {
    // Equal counts at both ends mean that no reading in [j, j + 2m) is missing.
    if (p.missing[j + 2 * m] != p.missing[j]) continue;
    // For readings 1, 2, 4 and m = 1 the sums are 0, 0, 1, 4, so d is 1, then 2, and the result is
    // sqrt(5 / 4), about 1.118.
    const long double d = (p.sum[j + 2 * m] - p.sum[j + m]) - (p.sum[j + m] - p.sum[j]);
    total += d * d;
    ++used;
  }
  if (terms) *terms = used;
  if (used == 0) return std::nullopt;
  // d is a difference of sums, m times the difference of means, hence m squared in the divisor.
  const long double md = static_cast<long double>(m);
  return static_cast<double>(std::sqrt(total / (2.0L * md * md * static_cast<long double>(used))));
}

}  // namespace

std::optional<double> overlapping_adev(const std::vector<double>& y, std::size_t m) {
  return adev_of(Prefix(y), y.size(), m, nullptr);
}

std::vector<AllanPoint> allan_curve(const std::vector<double>& y, double interval_s, double scale) {
  std::vector<AllanPoint> out;
  // The negated comparison turns away a NaN scale too.
  if (y.size() < 4 || !(std::fabs(scale) > 0.0)) return out;
  const Prefix p(y);
  for (std::size_t m = 1; m <= y.size() / 4; m *= 2) {
    std::size_t terms = 0;
    const std::optional<double> adev = adev_of(p, y.size(), m, &terms);
    // Gaps can leave one factor without terms while another still has some.
    if (!adev) continue;
    out.push_back({static_cast<double>(m) * interval_s, *adev / std::fabs(scale), terms});
  }
  return out;
}

}  // namespace quenlit
