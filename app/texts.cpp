/*
 * Turns plain values and error structs into the wording shown to the user: resolution, peak list,
 * calibration faults and stream restarts. The functions keep no state between calls. The two
 * restart functions read the same result, one for its format and one for its fault, so a failed
 * restart can yield both texts.
 */
#include "app/texts.h"

#include <cmath>
#include <string_view>

#include "analysis/text_format.h"

namespace quenlit {

namespace {

// An answer as a message box quotes it: whole up to kEchoLimit bytes,
// beyond that its start and "...". Cut between UTF-8 sequences, never in one.
std::string echo(std::string_view text) {
  if (text.size() <= kEchoLimit) return std::string(text);
  // text[cut] is the first byte left out, in range because of the size test above. If it is a
  // UTF-8 continuation byte, the cut moves back to the lead byte: when the limit falls on the
  // second byte of C3 A9, both bytes go.
  std::size_t cut = kEchoLimit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

}  // namespace

std::string resolution_readout(int fft_len, int fs) {
  // In integers 48000 / 65536 would be 0; as doubles it gives 0.73 Hz, and the inverse 1.37 s.
  const double res = static_cast<double>(fs) / fft_len;
  const double seconds = static_cast<double>(fft_len) / fs;
  return "FFT: " + group_thousands(fft_len) + " (" + format_fixed(res, 2) + " Hz) [" +
         format_fixed(seconds, 2) + "s]";
}

std::vector<std::string> common_resolution_readouts() {
  static constexpr int kRates[] = {8000,  11025, 16000,  22050,  32000,  44100,
                                   48000, 88200, 96000, 176400, 192000, 384000};
  std::vector<std::string> out;
  // Sizes run from 1024 to 2097152, so 12 sizes at 12 rates give 144 texts.
  for (int e = 10; e <= 21; ++e) {
    for (int fs : kRates) out.push_back(resolution_readout(1 << e, fs));
  }
  return out;
}

std::string peaks_status_line(const std::vector<std::string>& texts) {
  std::string line = "PEAKS (by Amp): ";
  // Joins the texts in the order given, without sorting; an empty list leaves the heading alone.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) line += " | ";
    line += texts[i];
  }
  return line;
}

std::string clock_ignored_text(ClockIgnored why) {
  switch (why) {
    case ClockIgnored::kNotANumber:
      return "Ignored, 0 ppm used: not a number.";
    case ClockIgnored::kBeyondLimit:
      return "Ignored, 0 ppm used: beyond ±1000 ppm.";
  }
  return {};
}

std::string calibration_error_text(const CalibrationError& error) {
  switch (error.fault) {
    case CalibrationFault::kNoPeak:
      return "No peak in view: set Center and +/- around the tone you know.";
    case CalibrationFault::kNotAFrequency:
      return "\"" + echo(error.answer) +
             "\" is not a frequency: type the tone's true frequency in Hz, for example 1000.";
    case CalibrationFault::kNotAboveZero:
      return "The true frequency must be above 0 Hz.";
    case CalibrationFault::kBeyondLimit: {
      // A result too large for a double has no number to show.
      const std::string amount =
          std::isfinite(error.ppm) ? " (" + format_fixed(error.ppm, 4) + " ppm)" : "";
      return "That gives a clock error beyond ±1000 ppm" + amount +
             ": is the strongest peak in view the tone you know?";
    }
  }
  return {};
}

std::optional<std::string> restart_readout(const RestartResult& result) {
  // A failure may carry a format too, and it is then shown just as after a success.
  const std::optional<StreamFormat>& format = result ? *result : result.error().format;
  if (!format) return std::nullopt;
  return resolution_readout(format->fft_len, format->fs);
}

std::optional<std::string> restart_error_text(const RestartResult& result) {
  if (result) return std::nullopt;
  switch (result.error().fault) {
    case StreamFault::kNotResponding:
      return kNotResponding;
    case StreamFault::kInvalidRate:
      return "Invalid sample rate";
    case StreamFault::kNoMemory:
      return "Insufficient memory";
    case StreamFault::kLibrary:
      return result.error().library_text;
  }
  return std::nullopt;
}

}  // namespace quenlit
