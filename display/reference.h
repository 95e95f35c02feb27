#pragma once

#include <string>
#include <vector>

#include "analysis/peaks.h"
#include "display/refresh.h"

namespace quenlit {

// Where a frozen reference stands against the live peaks of this tick.
struct DeltaInput {
  const std::vector<Peak>* live = nullptr;       // the peaks listed in the status line, in order
  const std::vector<Peak>* reference = nullptr;  // the reference's peaks in the same window, x ascending
  bool reference_rf_mode = false;
  bool live_rf_mode = false;
  int prec = 0;  // decimals of the positions, as in the status line
};

// "Delta: +0.003 Hz, +0.21 dB | -0.010 Hz, -1.05 dB": for each live peak, its
// position and level minus those of the nearest reference peak. Says in words
// when the units differ or nothing can be compared, rather than invent a number.
std::string delta_readout(const DeltaInput& in);

// A signed fixed-point text: "+0.003", "-1.05"; a value that rounds to zero is "+".
std::string signed_fixed(double value, int decimals);

}  // namespace quenlit
