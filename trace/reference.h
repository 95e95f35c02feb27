#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/peaks.h"
#include "trace/refresh.h"

namespace quenlit {

// Where a frozen reference stands against the live peaks of this tick.
struct DeltaInput {
  const std::vector<Peak>* live = nullptr;  // the peaks listed in the status line, in order
  // The reference's peaks in the same window: every one, x ascending; or,
  // with match_within, its own listed peaks in any order.
  const std::vector<Peak>* reference = nullptr;
  bool reference_rf_mode = false;
  bool live_rf_mode = false;
  int prec = 0;  // decimals of the positions, as in the status line
};

// "Delta: +0.003 Hz, +0.21 dB | -0.010 Hz, -1.05 dB": for each live peak, its
// position and level minus those of the nearest reference peak (the first of
// equal distance). With match_within (axis unit) only a reference peak that
// close counts, and an entry without one reads "no match". Says in words when
// the units differ or nothing can be compared, rather than invent a number.
std::string delta_readout(const DeltaInput& in,
                          std::optional<double> match_within = std::nullopt);

// A signed fixed-point text: "+0.003", "-1.05"; a value that rounds to zero is "+".
std::string signed_fixed(double value, int decimals);

}  // namespace quenlit
