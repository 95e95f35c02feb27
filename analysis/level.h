#pragma once

#include <cmath>

namespace quenlit {

// What every mean magnitude gets added before its log, so that silence shows
// at -240 dB instead of minus infinity. Any thread.
inline constexpr double kLevelFloor = 1e-12;

// The level in dB of a mean magnitude, as the trace holds it.
inline double level_db(double magnitude) { return 20.0 * std::log10(magnitude + kLevelFloor); }

// The magnitude that a trace level stands for: level_db undone, the floor
// taken off again.
inline double magnitude_of_level(double db) { return std::pow(10.0, db / 20.0) - kLevelFloor; }

}  // namespace quenlit
