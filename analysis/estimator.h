#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/peaks.h"
#include "dsp/hann.h"

namespace quenlit {

// The exact peak estimator for the symmetric Hann window of the frame
// transform (dsp/hann.h), w[n] = 0.5 - 0.5 cos(2 pi n/(N-1)), with
// m[k] = |X[k]|/N.
//
// The offset comes from the larger neighbour over the peak bin (Grandke's
// two-bin ratio), inverted on this window's own response, so that a clean
// tone is placed within 1e-7 bin at N = 1024 and 1e-11 from 2^14 on. The
// level is the peak bin divided by the response at that offset: the level
// the tone would read centred on a bin, 20 log10(a (N-1)/(4N)) for a sine of
// amplitude a, wherever it falls between bins.
//
// Limits: one steady tone is assumed. Its mirror image at negative
// frequencies (or beyond N/2) leaks into bins near 0 and N/2: a tone 10 bins
// from either end may be off by 1e-4 bin, 5 bins by 1e-3, 3 bins by 5e-3. A
// second tone leaks through its sidelobes: 3e-3 bin at 6 bins apart, 6e-4 at
// 10. Noise in the three bins sets the error at modest signal-to-noise ratios
// (0.006 bin rms at 40 dB per bin, 0.002 with 10 averages), and averaged
// noise biases the ratio: the listed peaks are refitted for both
// (analysis/neighbours.h, analysis/noise_fit.h).

// The window's amplitude response x bins from a tone, divided by its value
// at 0: 1 at 0, about 0.849 at 0.5, 0.5 at n/(n-1) and 0 at 2n/(n-1). Real
// and signed (the common linear phase is left out).
double hann_response(double x_bins, std::size_t n);

struct ExactPeak {
  // From the peak bin towards the right (higher-index) neighbour, -0.5..0.5;
  // its sign follows the larger neighbour.
  double offset_bins = 0.0;
  // The tone's level in dB as it would read centred on a bin.
  double level_db = 0.0;
};

// From the linear magnitudes of a maximum and its two neighbours, frame length
// fft_len. Neighbours equal to each other give offset 0; a larger neighbour
// below what a centred tone gives is taken as offset 0 too. Nothing when a
// value is not finite, the peak is not positive or fft_len < 4.
std::optional<ExactPeak> exact_peak_linear(double left, double peak, double right,
                                           std::size_t fft_len);

// The same from the trace's levels, level_db(m) of analysis/level.h: the floor is taken
// off again, so weak clean tones are placed as exactly as strong ones (a
// maximum within a hair of -240 dB reads far below it).
std::optional<ExactPeak> exact_peak(double db_left, double db_peak, double db_right,
                                    std::size_t fft_len);

// The exact peak of index i of the plotted arrays (1 <= i <= m-2, x
// ascending, y in dB): x[i] + d (x[i] - x[i-1]) with d measured towards i+1.
// The response is symmetric, so a reversed (lower sideband) axis needs nothing
// else.
std::optional<Peak> exact_peak_at(const double* x, const double* y, std::size_t i,
                                  std::size_t fft_len);

// refine_peaks and loudest_in_window with the exact estimator: the same
// candidates (own bin in [v_min, v_max], a parabola denominator other than 0),
// the same order and ranking; only positions and levels differ. A candidate
// the estimator cannot take (a level that is not finite, which the trace
// never holds) stays at its own bin and level.
void refine_peaks_exact(const double* x, const double* y,
                        const std::vector<std::uint32_t>& candidates, double v_min, double v_max,
                        std::size_t fft_len, std::vector<Peak>& found);
LoudestInWindow loudest_in_window_exact(const double* x, const double* y,
                                        const std::vector<std::uint32_t>& candidates,
                                        double v_min, double v_max, int k, std::size_t fft_len);

}  // namespace quenlit
