#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quenlit {

// The receiver's frequency error fitted over several carriers of known
// frequency. A carrier at the true frequency f shows at f + e(f) on the
// receiver's uncorrected scale; e(f) = offset + scale f is fitted by least
// squares, the scale being the receiver's scale error (ppm when times 1e6)
// and the offset the part that does not scale, in Hz. Pure: any thread.

struct CalPoint {
  double true_hz = 0.0;  // what the carrier is, as typed
  double read_hz = 0.0;  // where the uncorrected RF axis put it
  bool operator==(const CalPoint&) const = default;
};

struct CalFit {
  std::size_t points = 0;
  // False when the points lie at fewer than two frequencies: the line then
  // goes through 0 Hz (a pure scale error), as one reference reading gives.
  bool has_offset = false;
  double scale = 0.0;      // error per Hz of frequency
  double offset_hz = 0.0;  // 0 without has_offset
  // Standard errors, where the points leave a degree of freedom to estimate
  // them: three points for the line, two for the scale alone.
  std::optional<double> scale_se, offset_se_hz;
  std::vector<double> residuals_hz;  // each point's error minus the fitted error, in order

  double scale_ppm() const { return scale * 1e6; }
  // The fitted error at `hz`.
  double error_at(double hz) const { return offset_hz + scale * hz; }
};

// Nothing without points, or with a point that is not above 0 Hz or not finite.
std::optional<CalFit> fit_calibration(const std::vector<CalPoint>& points);

// The texts of the "Nominal (kHz):", "Deviated (kHz):" and "Offset (Hz):"
// fields that make the RF axis correct by `fit`: one point gives exactly its
// true and its read frequency, as when they are typed by hand; more points
// give the mean true frequency and that times (1 + scale).
struct CalFields {
  std::string nominal_khz, deviated_khz, offset_hz;
  bool operator==(const CalFields&) const = default;
};
CalFields fit_fields(const CalFit& fit, const std::vector<CalPoint>& points);

// A frequency in Hz as kHz text: six decimals at most, no trailing zeros.
std::string khz_text(double hz);

}  // namespace quenlit
