#pragma once

#include <cstddef>
#include <numbers>

namespace quenlit {

// The window of every frame: the symmetric Hann window of n points,
//   w[i] = kHannA0 - kHannA1 cos(2 pi i/(n-1)),  i = 0 .. n-1,
// 0 at both ends, its cosine's period n-1 samples. The transform applies it
// and the exact estimator inverts its response (analysis/estimator.h,
// hann_response), so both take it from here. Any thread.
inline constexpr double kHannA0 = 0.5;
inline constexpr double kHannA1 = 0.5;

// The angle by which the cosine turns from one sample to the next (n >= 2).
inline double hann_angle_step(std::size_t n) {
  return 2.0 * std::numbers::pi / static_cast<double>(n - 1);
}

// The window's value where the cosine of its angle is `c`. Inline: the
// transform calls it for every sample.
constexpr double hann_from_cos(double c) { return kHannA0 - kHannA1 * c; }

}  // namespace quenlit
