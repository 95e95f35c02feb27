#pragma once

// Plain, obviously correct forms of what the product computes more cleverly,
// for tests and benchmarks to compare against.

#include <cstddef>
#include <vector>

#include "analysis/peaks.h"
#include "analysis/rf_axis.h"

namespace quenlit::testing {

// Symmetric Hann window over n-1 intervals: both ends exactly 0.
std::vector<double> hann_window(std::size_t n);

// local_maxima and refine_peaks in one.
std::vector<Peak> find_peaks(const double* x, const double* y, std::size_t m, double v_min,
                             double v_max);

// The RF axis of the fields over these audio frequencies, in bin order.
struct RfAxis {
  std::vector<double> values;
  bool flipped = false;
};
RfAxis rf_axis_khz(const std::vector<double>& audio_hz, const RfFields& fields);

}  // namespace quenlit::testing
