#include "analysis/clock.h"

#include <cmath>

#include "analysis/number.h"
#include "analysis/text_format.h"

namespace quenlit {

namespace {

// An answer as a message box quotes it: whole up to kEchoLimit bytes,
// beyond that its start and "...". Cut between UTF-8 sequences, never in one.
std::string echo(std::string_view text) {
  if (text.size() <= kEchoLimit) return std::string(text);
  std::size_t cut = kEchoLimit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

}  // namespace

ClockPpm read_clock_ppm(std::string_view text) {
  if (text.empty()) return {};
  const auto ppm = read_number(text);
  if (!ppm && number_too_large(text)) return {0.0, "Ignored, 0 ppm used: beyond ±1000 ppm."};
  if (!ppm) return {0.0, "Ignored, 0 ppm used: not a number."};
  if (std::fabs(*ppm) > kClockPpmLimit) return {0.0, "Ignored, 0 ppm used: beyond ±1000 ppm."};
  return {*ppm, std::nullopt};
}

double clock_factor(double ppm) { return 1.0 + ppm * 1e-6; }

Calibration calibrate_ppm(std::optional<double> measured_hz, std::string_view true_hz) {
  if (!measured_hz || !(*measured_hz > 0.0)) {
    return {std::nullopt, "No peak in view: set Center and +/- around the tone you know."};
  }
  const auto truth = read_number(true_hz);
  if (!truth) {
    std::string why = "\"";
    why.append(echo(true_hz)).append(
        "\" is not a frequency: type the tone's true frequency in Hz, for example 1000.");
    return {std::nullopt, why};
  }
  if (!(*truth > 0.0)) return {std::nullopt, "The true frequency must be above 0 Hz."};
  const double ppm = (*truth / *measured_hz - 1.0) * 1e6;
  // Judged as written, so that the field never holds a value it would ignore.
  std::string text = format_fixed(ppm, 4);
  const auto written = read_number(text);
  if (written && *written == 0.0) text = format_fixed(0.0, 4);  // not "-0.0000"
  if (!std::isfinite(ppm) || !written || std::fabs(*written) > kClockPpmLimit) {
    const std::string amount = std::isfinite(ppm) ? " (" + text + " ppm)" : "";
    return {std::nullopt, "That gives a clock error beyond ±1000 ppm" + amount +
                              ": is the strongest peak in view the tone you know?"};
  }
  return {text, {}};
}

}  // namespace quenlit
