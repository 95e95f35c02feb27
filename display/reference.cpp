/*
 * Words the comparison of live peaks with a reference's. Differing units and empty lists return
 * early, so the pairing loop always has a partner to find.
 */
#include "display/reference.h"

#include <cmath>

#include "analysis/text_format.h"

namespace quenlit {

std::string signed_fixed(double value, int decimals) {
  const std::string magnitude = format_fixed(std::fabs(value), decimals);
  // Judged on the rounded text: -0.004 to 2 decimals is "0.00", which has no nonzero digit and so
  // gets a plus.
  const bool zero = magnitude.find_first_of("123456789") == std::string::npos;
  return (value < 0 && !zero ? "-" : "+") + magnitude;
}

std::string delta_readout(const DeltaInput& in) {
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
    const Peak* nearest = nullptr;
    for (const Peak& r : *in.reference) {
      // On a tie the earlier reference peak stays, and several live peaks may share one.
      if (!nearest || std::fabs(r.x - p.x) < std::fabs(nearest->x - p.x)) nearest = &r;
    }
    if (!first) text += " | ";
    first = false;
    text += signed_fixed(p.x - nearest->x, in.prec) + " " + live_unit + ", " +
            signed_fixed(p.db - nearest->db, 2) + " dB";
  }
  return text;
}

}  // namespace quenlit
