#include "trace/reference.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "analysis/text_format.h"

namespace quenlit {

std::string signed_fixed(double value, int decimals) {
  const std::string magnitude = format_fixed(std::fabs(value), decimals);
  const bool zero = magnitude.find_first_of("123456789") == std::string::npos;
  return (value < 0 && !zero ? "-" : "+") + magnitude;
}

namespace {

// The reference peak nearest to x, the first one of equal distance; `peaks`
// ascends in x and is not empty. A reference holds every maximum in the
// window, hundreds of thousands in noise, so this must not walk them all.
const Peak* nearest_peak(const std::vector<Peak>& peaks, double x) {
  const auto next = std::lower_bound(peaks.begin(), peaks.end(), x,
                                     [](const Peak& r, double v) { return r.x < v; });
  if (next == peaks.begin()) return &*next;
  auto prev = std::prev(next);
  // The first of a run of equal positions.
  while (prev != peaks.begin() && std::prev(prev)->x == prev->x) --prev;
  if (next == peaks.end() || std::fabs(prev->x - x) <= std::fabs(next->x - x)) return &*prev;
  return &*next;
}

// The nearest of a few peaks in any order, the first of equal distance, or
// nothing when none lies within `within`.
const Peak* nearest_within(const std::vector<Peak>& peaks, double x, double within) {
  const Peak* best = nullptr;
  for (const Peak& r : peaks) {
    const double d = std::fabs(r.x - x);
    if (d <= within && (!best || d < std::fabs(best->x - x))) best = &r;
  }
  return best;
}

}  // namespace

std::string delta_readout(const DeltaInput& in, std::optional<double> match_within) {
  const char* live_unit = in.live_rf_mode ? "kHz" : "Hz";
  if (in.reference_rf_mode != in.live_rf_mode) {
    return std::string("Delta: Freeze data is in ") + (in.reference_rf_mode ? "kHz" : "Hz") +
           ", the axis in " + live_unit + ": no comparison";
  }
  if (in.live->empty()) return "Delta: No peak in view";
  if (in.reference->empty()) return "Delta: No Freeze peak in view";
  std::string text = "Delta: ";
  bool first = true;
  for (const Peak& p : *in.live) {
    const Peak* nearest = match_within ? nearest_within(*in.reference, p.x, *match_within)
                                       : nearest_peak(*in.reference, p.x);
    if (!first) text += " | ";
    first = false;
    if (!nearest) {
      text += "no match";
      continue;
    }
    text += signed_fixed(p.x - nearest->x, in.prec) + " " + live_unit + ", " +
            signed_fixed(p.db - nearest->db, 2) + " dB";
  }
  return text;
}

}  // namespace quenlit
