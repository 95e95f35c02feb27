#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quenlit {

// The complex bins of a frame around a few chosen centre bins: what the
// exact estimator needs, beside the magnitudes, to read a tone in noise
// from its bins' phases too. Each bin k is kept as X[k]/n times
// e^(i pi k (n-1)/n), which takes out the window's linear phase: a tone's
// bins then share one phase, and each is its complex amplitude times the
// window's real response (analysis/estimator.h, hann_response).
inline constexpr std::size_t kBinWindowHalf = 4;
inline constexpr std::size_t kBinWindowWidth = 2 * kBinWindowHalf + 1;

// One frame's windows: kBinWindowWidth values per centre, the centre's
// window starting at centre - kBinWindowHalf. Centres ascend.
struct FrameBins {
  std::vector<std::uint32_t> centres;
  std::vector<std::complex<double>> values;
};

// The windows that every frame of a mean holds, each with its frames' values
// oldest first: value (w, f, j) at (w * frames + f) * kBinWindowWidth + j.
// In the trace's index order: a mirrored trace mirrors each window too.
struct MeanBins {
  std::size_t frames = 0;
  std::vector<std::uint32_t> centres;  // ascending
  std::vector<std::complex<double>> values;
};

}  // namespace quenlit
