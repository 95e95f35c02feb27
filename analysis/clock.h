#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quenlit {

// The sound card's clock error. A card whose clock runs fast by p ppm samples
// at fs (1 + p 1e-6) while reporting fs, so a true frequency f shows at
// f / (1 + p 1e-6); every measured frequency is multiplied back by that.
// Pure functions: any thread.

// Larger errors are typing errors, not clocks.
inline constexpr double kClockPpmLimit = 1000.0;

// The correction a "Clock (ppm):" text asks for. Empty is 0. A text that does
// not read as a number, or lies beyond +/-1000 ppm, is ignored: 0 is used and
// `ignored` says why, for the field to show.
struct ClockPpm {
  double ppm = 0.0;
  std::optional<std::string> ignored;
};
ClockPpm read_clock_ppm(std::string_view text);

// What a measured frequency is multiplied by: 1 + ppm 1e-6, exactly 1 at 0 ppm.
double clock_factor(double ppm);

// Calibrate: the clock error that makes a tone measured at `measured_hz`
// (before any correction) read the true frequency typed in `true_hz`, as the
// text for the field (four decimals). Otherwise why not, in words for a
// message box: no peak (nothing measured), an answer that is not a number
// (quoted, cut to its first kEchoLimit bytes when longer) or not above 0, or a
// result beyond +/-1000 ppm.
inline constexpr std::size_t kEchoLimit = 40;
struct Calibration {
  std::optional<std::string> ppm_text;
  std::string error;  // when there is no ppm_text
};
Calibration calibrate_ppm(std::optional<double> measured_hz, std::string_view true_hz);

}  // namespace quenlit
