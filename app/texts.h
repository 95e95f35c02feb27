#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "analysis/clock.h"
#include "capture/capture_control.h"

namespace quenlit {

// The window's words for what the layers below return as values and enums,
// in one place. No Qt, so that the core tests check them too; any thread.

// The resolution readout: "FFT: 262,144 (0.18 Hz) [5.46s]".
std::string resolution_readout(int fft_len, int fs);

// The readout at every frame length and the common device rates (8 to
// 384 kHz): what its label must have room for.
std::vector<std::string> common_resolution_readouts();

// "PEAKS (by Amp): " followed by the peaks' texts joined with " | ".
std::string peaks_status_line(const std::vector<std::string>& texts);

// The tooltip of a "Clock (ppm):" text that is not used.
std::string clock_ignored_text(ClockIgnored why);

// Why Calibrate gives no clock error, for a message box. An answer that is
// not a number is quoted, cut to its first kEchoLimit bytes when longer.
inline constexpr std::size_t kEchoLimit = 40;
std::string calibration_error_text(const CalibrationError& error);

// After "Stream Error: ": a call into the audio library that did not return
// in time, and a started stream that delivers nothing.
inline constexpr const char* kNotResponding = "The device stopped responding";
inline constexpr const char* kNoData = "No data from the device";

// A restart's readout, once the device query succeeded (even if the stream
// then failed), and its error for after "Stream Error: ", if any.
std::optional<std::string> restart_readout(const RestartResult& result);
std::optional<std::string> restart_error_text(const RestartResult& result);

}  // namespace quenlit
