#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/peaks.h"

namespace quenlit {

// The exact estimator assumes one tone in a peak's three bins. A strong
// neighbour leaks into them through the window's sidelobes (a tone 40 dB
// below another 5 bins away reads up to 0.9 bin off), so a peak with such a
// neighbour is fitted again together with it, from the averaged magnitudes.
//
// The model is exact for steady tones: the mean spectrum is the mean of F
// consecutive frames' magnitudes |sum_j a_j K(k - p_j) e^(i theta_j(t))|, K the
// window's real response (hann_response), and a tone's phase turns by 2 pi p_j
// from one frame to the next (p_j in bins), so only the phases of the first
// frame are unknown. That covers Avg 1 (one frame: the relative phase is
// fitted), tones whose spacing is a whole number of bins (their relative phase
// never turns: phase-locked, fitted the same way), and any other spacing,
// where it turns frame by frame as the model says. Frames missed by the
// capture break the last assumption; the fit is then as good as its residual.

// Who counts as a neighbour of a peak: a strict maximum within kNeighbourBins
// whose level is at most kNeighbourBelowDb under the peak's and whose leakage
// into the peak's bins reaches kLeakageDb under the peak's level. Weaker
// maxima (noise, spurs) leave the peak as the one-tone estimator placed it.
inline constexpr int kNeighbourBins = 32;
inline constexpr double kNeighbourBelowDb = 20.0;
inline constexpr double kLeakageDb = 80.0;
// At most this many neighbours join a fit, the most leaking first.
inline constexpr int kMaxNeighbours = 2;

// Refits each peak of `peaks` (exact peaks of `t`, highest first) that has a
// neighbour, in place, and sorts the list again highest first (equal levels
// in ascending position). A fit that does not converge, or lands more than
// half a bin from where it started, leaves the peak as it was. `fitted`, when
// given, says for each peak of the sorted list whether it was refitted.
void refine_with_neighbours(const MeanTrace& t, std::vector<Peak>& peaks,
                            std::vector<bool>* fitted = nullptr);

// The model's mean magnitude at bin position k (in bins) for tones at
// positions p (bins), centred levels a (linear) and first-frame phases phi,
// averaged over `frames` consecutive frames of length n. For the tests.
double mean_magnitude_model(double k, const std::vector<double>& p, const std::vector<double>& a,
                            const std::vector<double>& phi, std::size_t frames, std::size_t n);

}  // namespace quenlit
