#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quenlit {

// Fixed-point text with `decimals` digits after the point, correctly rounded on
// the exact binary value (ties to even), with '.' whatever the locale.
std::string format_fixed(double value, int decimals);

// Decimal integer with ',' between groups of three digits: 262144 -> "262,144".
std::string group_thousands(std::int64_t value);

// The resolution readout: "FFT: 262,144 (0.18 Hz) [5.46s]".
std::string resolution_readout(int fft_len, int fs);

// The readout at every frame length and the common device rates (8 to
// 384 kHz): what its label must have room for.
std::vector<std::string> common_resolution_readouts();

}  // namespace quenlit
