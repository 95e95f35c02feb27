/*
 * Reads a clock correction in ppm, turns it into a frequency factor, and works out the correction
 * from a tone of known frequency. calibrate_ppm checks its own text against the limit that
 * read_clock_ppm applies, so its result can be read back as a correction.
 */
#include "analysis/clock.h"

#include <cmath>

#include "analysis/number.h"
#include "analysis/text_format.h"

namespace quenlit {

Result<double, ClockIgnored> read_clock_ppm(std::string_view text) {
  using R = Result<double, ClockIgnored>;
  if (text.empty()) return 0.0;
  const auto ppm = read_number(text);
  // Tested before the general failure, because read_number gives nothing in either case.
  if (!ppm && number_too_large(text)) return R::failure(ClockIgnored::kBeyondLimit);
  if (!ppm) return R::failure(ClockIgnored::kNotANumber);
  if (std::fabs(*ppm) > kClockPpmLimit) return R::failure(ClockIgnored::kBeyondLimit);
  return *ppm;
}

double clock_factor(double ppm) { return 1.0 + ppm * 1e-6; }

Result<std::string, CalibrationError> calibrate_ppm(std::optional<double> measured_hz,
                                                   std::string_view true_hz) {
  using R = Result<std::string, CalibrationError>;
  // The negated comparison turns away NaN as well as zero and negative readings.
  if (!measured_hz || !(*measured_hz > 0.0)) {
    return R::failure({CalibrationFault::kNoPeak, {}, 0.0});
  }
  const auto truth = read_number(true_hz);
  if (!truth) {
    return R::failure({CalibrationFault::kNotAFrequency, std::string(true_hz), 0.0});
  }
  if (!(*truth > 0.0)) return R::failure({CalibrationFault::kNotAboveZero, {}, 0.0});
  // 1000 Hz measured as 999.99 Hz gives about 10.0001 ppm.
  const double ppm = (*truth / *measured_hz - 1.0) * 1e6;
  // Judged as written, so that the field never holds a value it would ignore.
  std::string text = format_fixed(ppm, 4);
  const auto written = read_number(text);
  if (written && *written == 0.0) text = format_fixed(0.0, 4);  // not "-0.0000"
  // The limit applies after rounding: 1000.00004 ppm is written as 1000.0000 and accepted.
  if (!std::isfinite(ppm) || !written || std::fabs(*written) > kClockPpmLimit) {
    return R::failure({CalibrationFault::kBeyondLimit, {}, ppm});
  }
  return text;
}

}  // namespace quenlit
