/*
 * Computes a window straight from its cosine formula, and chains the analysis steps for peaks and
 * the RF axis into single calls.
 */
#include "support/reference_impl.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quenlit::testing {

std::vector<double> hann_window(std::size_t n) {
  std::vector<double> w(n, 0.0);
  // For n = 0 the n - 1 below would wrap around, and for n = 1 the step would divide by zero.
  if (n < 2) return w;
  const double step = 2.0 * std::numbers::pi / static_cast<double>(n - 1);
  for (std::size_t i = 1; i + 1 < n; ++i) w[i] = 0.5 - 0.5 * std::cos(step * static_cast<double>(i));
  return w;  // w[0] and w[n-1] stay exactly 0
}

std::vector<Peak> find_peaks(const double* x, const double* y, std::size_t m, double v_min,
                             double v_max) {
  std::vector<Peak> found;
  refine_peaks(x, y, local_maxima(y, m), v_min, v_max, found);
  return found;
}

RfAxis rf_axis_khz(const std::vector<double>& audio_hz, const RfFields& fields) {
  const RfMapping map = rf_mapping(fields);
  RfAxis axis;
  axis.values.resize(audio_hz.size());
  // Only a raw pointer is passed, so the resize must come first.
  apply_rf_mapping(map, audio_hz.data(), audio_hz.size(), axis.values.data());
  axis.flipped = map.flipped;
  return axis;
}

}  // namespace quenlit::testing
