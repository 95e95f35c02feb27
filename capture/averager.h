#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <vector>

#include "dsp/bin_windows.h"
#include "dsp/frame_transform.h"
#include "dsp/running_sum.h"

namespace quenlit {

// The mean of the buffered spectra in dB, with what it belongs to. Published
// whole, so a reader never pairs levels with the wrong frame length or rate.
struct DisplaySpectrum {
  int fs = 0;
  int fft_len = 0;
  std::size_t count = 0;      // spectra averaged
  std::uint64_t serial = 0;   // grows with every publication
  std::uint64_t frames = 0;   // frames taken since the buffers were last emptied, this one's last
  std::vector<double> db;     // fft_len/2+1 levels, level_db(mean) of analysis/level.h
  std::vector<std::uint32_t> maxima;  // strict local maxima of db, ascending
  MeanBins bins;  // the complex bins every averaged frame kept, in bin order
};

// The latest spectra of one length, oldest first, and their running sum for
// the mean in O(bins). Single-threaded: whoever owns it serialises the calls.
class Averager {
 public:
  // Empties the buffer and sizes the sum for spectra of `bins` values (0 frees
  // everything). Throws std::bad_alloc, leaving an averager of no size.
  void resize(std::size_t bins);
  void clear();

  // Adds one spectrum of bins() values, then trims to the newest `count`. A
  // full buffer reuses its oldest spectrum's storage for the new one. Returns
  // false, with the buffer as it was, when no memory for a new spectrum can be had.
  bool add(const double* spectrum, std::size_t count);
  // The same with the frame's complex bins, which it takes by swapping with
  // `bins` (which then holds storage to reuse).
  bool add(const double* spectrum, std::size_t count, FrameBins& bins);
  // Removes the oldest spectra beyond `count`; true when any went.
  bool trim(std::size_t count);

  std::size_t size() const { return buffer_.size(); }
  std::size_t bins() const { return sum_.size(); }
  const std::deque<std::vector<double>>& spectra() const { return buffer_; }

  // level_db(mean) of every bin into `db` (bins() values); size() > 0.
  void mean_db(double* db) const;
  // The windows of complex bins that every buffered spectrum kept. May throw
  // std::bad_alloc.
  MeanBins mean_bins() const;

 private:
  void remove_oldest();

  RunningSum sum_;
  std::deque<std::vector<double>> buffer_;
  // Beside buffer_, one per spectrum: a list, so that the oldest moves to the
  // back without allocating.
  std::list<FrameBins> frame_bins_;
  int removals_since_recompute_ = 0;
};

enum class FrameOutcome { kAdded, kNotFinite, kNoMemory };

// The work of one frame: window, transform and magnitude, then into the
// averager (trimmed to `count`), unless the frame holds a non-finite sample.
FrameOutcome average_frame(FrameTransform& transform, Averager& averager, const float* frame,
                           std::size_t count);
// The same, keeping the frame's complex bins around `centres` (ascending) with
// its spectrum; `scratch` is storage reused from frame to frame.
FrameOutcome average_frame(FrameTransform& transform, Averager& averager, const float* frame,
                           std::size_t count, const std::vector<std::uint32_t>& centres,
                           FrameBins& scratch);

}  // namespace quenlit
