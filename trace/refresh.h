#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "analysis/axis_unit.h"
#include "analysis/peaks.h"
#include "analysis/rf_axis.h"
#include "capture/spectrum_accumulator.h"

namespace quenlit {

// The capture progress in percent: the bar only moves for frames of 1.5 s or
// more, and stands full before the capture time is known.
int progress_percent(std::optional<double> capture_time, std::int64_t samples_collected,
                     int fft_len);

// The visible frequency window in the axis unit. The span is in Hz in both
// modes; an empty centre, span or current field stands for "0", "100", "0".
// Any unreadable field gives nothing (the caller then uses 0 to 1000).
struct Window {
  double v_min = 0.0;
  double v_max = 0.0;
};
std::optional<Window> visible_window(AxisUnit unit, std::string_view center, std::string_view span,
                                     std::string_view current_khz);

// One drawn trace in plotting order (x ascending). Shared and immutable, so the
// reference trace and the tick can hold it without copying a million points.
struct Trace {
  std::shared_ptr<const std::vector<double>> x;
  std::shared_ptr<const std::vector<double>> y;
  std::shared_ptr<const std::vector<std::uint32_t>> maxima;  // strict maxima of y, ascending
  AxisUnit unit = kAudioHz;
  double bin_res = 0.0;  // Hz
  int fft_len = 0;       // samples per frame, which the exact estimator needs
  std::size_t frames = 1;  // consecutive frames in the mean, which its neighbour fit needs
  bool flipped = false;    // the axis descends with the bin index, so the levels are reversed
  // The complex bins the frames kept around the listed peaks, mirrored with
  // the levels; nothing when they kept none.
  std::shared_ptr<const MeanBins> bins;
};

// The trace as the exact estimator's fits read it.
inline MeanTrace mean_trace(const Trace& t) {
  return {t.x->data(), t.y->data(), t.x->size(), t.maxima.get(), static_cast<std::size_t>(t.fft_len),
          t.frames, t.bins.get()};
}

// The frame bins of the peaks (of t, in its axis unit) into `centres`: where
// the frames should keep complex bins, for the exact estimator's next means.
void watch_bins(const Trace& t, const std::vector<Peak>& peaks, std::vector<std::uint32_t>& centres);

// The bin frequencies k*fs/N in Hz for k = 0..N/2, times `clock`, the sound
// card's clock correction (clock_factor): exactly k*fs/N at 1.
std::vector<double> bin_frequencies(int fs, int fft_len, double clock = 1.0);

// The plotted axis for these bin frequencies: Hz in audio mode, or the RF axis
// of `map` in kHz, reversed when it descends with the bin index.
std::vector<double> plot_axis(const std::vector<double>& freqs, AxisUnit unit, const RfMapping& map);

// The trace of one mean spectrum on an axis from plot_axis for its rate and
// length; the levels are reversed with a descending axis.
Trace build_trace(const std::shared_ptr<const DisplaySpectrum>& spectrum,
                  std::shared_ptr<const std::vector<double>> axis, AxisUnit unit, bool flipped);

}  // namespace quenlit
