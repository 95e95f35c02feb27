#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace quenlit {

// The overlapping Allan deviation of frequency readings y taken at equal
// intervals, for the averaging factor m (tau = m intervals):
//
//   sigma^2 = sum_j (mean of y over [j+m, j+2m) - mean over [j, j+m))^2 / (2 (n - 2m + 1))
//
// A missing reading is NaN: every term that would use it is left out and the
// sum is divided by the terms that remain. Nothing when no term remains or
// m is 0. O(n), on offsets from the first reading so that a carrier of
// megahertz keeps its last digits.
std::optional<double> overlapping_adev(const std::vector<double>& y, std::size_t m);

struct AllanPoint {
  double tau_s = 0.0;
  double adev = 0.0;  // of the fractional frequency, y / scale
  std::size_t terms = 0;
};

// The overlapping Allan deviation of y / `scale` at m = 1, 2, 4, 8, ... up to
// a quarter of the readings, tau = m * `interval_s`. Empty below 4 readings or
// when `scale` is 0.
std::vector<AllanPoint> allan_curve(const std::vector<double>& y, double interval_s, double scale);

}  // namespace quenlit
