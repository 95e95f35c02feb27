#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quenlit {

// The sound card's clock error. A card whose clock runs fast by p ppm samples
// at fs (1 + p 1e-6) while reporting fs, so a true frequency f shows at
// f / (1 + p 1e-6); every measured frequency is multiplied back by that.
// Pure functions: any thread.

// Larger errors are typing errors, not clocks.
inline constexpr double kClockPpmLimit = 1000.0;

// Why a "Clock (ppm):" text is not used.
enum class ClockIgnored {
  kNotANumber,
  kBeyondLimit,  // beyond +/-kClockPpmLimit, or too large to read at all
};

// The correction a "Clock (ppm):" text asks for. Empty is 0. A text that does
// not read as a number, or lies beyond +/-1000 ppm, is ignored, and 0 is used
// in its place: value_or(0.0).
Result<double, ClockIgnored> read_clock_ppm(std::string_view text);

// What a measured frequency is multiplied by: 1 + ppm 1e-6, exactly 1 at 0 ppm.
double clock_factor(double ppm);

// Why Calibrate gives no clock error.
enum class CalibrationFault {
  kNoPeak,         // nothing measured
  kNotAFrequency,  // the answer does not read as a number
  kNotAboveZero,   // the answer is 0 Hz or below
  kBeyondLimit,    // the result lies beyond +/-kClockPpmLimit
};
struct CalibrationError {
  CalibrationFault fault = CalibrationFault::kNoPeak;
  std::string answer;  // kNotAFrequency: the answer as typed
  double ppm = 0.0;    // kBeyondLimit: the error found, not always finite
};

// Calibrate: the clock error that makes a tone measured at `measured_hz`
// (before any correction) read the true frequency typed in `true_hz`, as the
// text for the field (four decimals); otherwise why not.
Result<std::string, CalibrationError> calibrate_ppm(std::optional<double> measured_hz,
                                                   std::string_view true_hz);

}  // namespace quenlit
