#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/axis_unit.h"
#include "dsp/bin_windows.h"

namespace quenlit {

struct Peak {
  double x = 0.0;   // refined position in the axis unit
  double db = 0.0;  // refined level in dB
  double u = 0.0;   // standard uncertainty of x from the noise, in the axis unit; 0 when not known
  bool operator==(const Peak&) const = default;
};

// A mean spectrum as the exact estimator's fits read it.
struct MeanTrace {
  const double* x = nullptr;  // ascending, one point per bin
  const double* y = nullptr;  // levels in dB, 20 log10(m + 1e-12)
  std::size_t size = 0;
  const std::vector<std::uint32_t>* maxima = nullptr;  // strict maxima of y, ascending
  std::size_t fft_len = 0;
  std::size_t frames = 1;  // spectra in the mean
  // Each frame's complex bins around some peaks, in the trace's index order,
  // where the frames of the mean kept them; nothing otherwise.
  const MeanBins* bins = nullptr;
};

// The fractional trace index of an axis value, and the axis value of one
// (at least 2 points).
double index_of(const MeanTrace& t, double x);
double axis_at(const MeanTrace& t, double pos);

// Decimals of every peak text: max(0, ceil(-log10(r)) + 2), r the bin width in
// the axis unit (Hz in audio mode, kHz in RF mode).
int label_precision(double bin_res_hz, AxisUnit unit);

// The strict local maxima of y: ascending indices i, 1 <= i <= m-2, with y[i]
// above both neighbours (a flat top yields none). The same set, mirrored, is
// found in the reversed sequence.
std::vector<std::uint32_t> local_maxima(const double* y, std::size_t m);

// Calls visit(i, denom) for each of `candidates` (ascending indices from
// local_maxima of y, x ascending) whose own x lies in [v_min, v_max], in
// ascending order, with its parabola denominator y[i-1] - 2 y[i] + y[i+1],
// skipping those where it is 0: the candidates of every peak estimator. The
// scan starts at the first candidate that may lie in the window; each is
// still tested, so NaN bounds behave as a plain scan would.
template <class Visit>
void for_each_candidate_in_window(const double* x, const double* y,
                                  const std::vector<std::uint32_t>& candidates, double v_min,
                                  double v_max, Visit visit) {
  auto it = std::lower_bound(candidates.begin(), candidates.end(), v_min,
                             [&](std::uint32_t i, double v) { return x[i] < v; });
  for (; it != candidates.end(); ++it) {
    const std::size_t i = *it;
    if (!(x[i] <= v_max)) break;
    if (!(v_min <= x[i])) continue;
    const double denom = y[i - 1] - 2.0 * y[i] + y[i + 1];
    if (denom != 0.0) visit(i, denom);
  }
}

// Those of `candidates` (ascending indices from local_maxima of y) whose own
// bin lies in [v_min, v_max], each refined by a parabola through its dB level
// and its two neighbours, in ascending order, into `found`. `x` must ascend.
// Candidates with a zero parabola denominator are skipped.
void refine_peaks(const double* x, const double* y, const std::vector<std::uint32_t>& candidates,
                  double v_min, double v_max, std::vector<Peak>& found);

// The first k of refine_peaks by level, highest first (equal levels keep
// their order), without refining candidates that cannot
// rank among the first k: the refined level of a maximum b between a and g
// never exceeds b + (2b - a - g)/8, so noise far below the k-th peak costs no
// division. `any` tells whether the window holds a peak at all.
struct LoudestInWindow {
  std::vector<Peak> loudest;
  bool any = false;
};
LoudestInWindow loudest_in_window(const double* x, const double* y,
                                  const std::vector<std::uint32_t>& candidates, double v_min,
                                  double v_max, int k);

// The first `k` peaks by level, highest first; equal levels keep their order.
std::vector<Peak> loudest_peaks(const std::vector<Peak>& found, int k);

struct YRange {
  double lower = 0.0;
  double upper = 0.0;
};

// Auto Y: [lowest - 5, highest + 20] over the points whose x lies in
// [v_min, v_max]; nothing when no point does.
std::optional<YRange> auto_y_range(const double* x, const double* y, std::size_t m, double v_min,
                                   double v_max);

struct PeakText {
  std::string label;   // drawn on the plot (shortened in RF mode)
  std::string status;  // listed in the status line (always the full text)
};

// The label and status texts of one peak. In RF mode the label drops the
// integer part when it equals that of the "Current (kHz):" text (read as a
// number, "0" when empty). Nothing when that text is unreadable, or when a
// shortened label has no decimal point to cut at.
std::optional<PeakText> peak_text(double fx, int prec, AxisUnit unit,
                                  std::string_view current_khz);

}  // namespace quenlit
