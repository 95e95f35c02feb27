#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/bin_windows.h"

namespace quenlit {

// Window, real FFT and magnitude of one frame of length n:
// m[k] = |X[k]| / n for k = 0..n/2. Owns its FFTW plan and aligned buffers, so
// one instance serves one thread at a time; construction plans under a global
// lock, since FFTW's planner is not thread-safe.
// The FFT library's version as it names itself ("3.3.10-sse2-avx"). Any thread.
std::string fft_library_version();

class FrameTransform {
 public:
  explicit FrameTransform(std::size_t n);
  ~FrameTransform();
  FrameTransform(const FrameTransform&) = delete;
  FrameTransform& operator=(const FrameTransform&) = delete;

  std::size_t size() const { return n_; }
  std::size_t bins() const { return n_ / 2 + 1; }

  // `frame` holds size() samples; `out` receives bins() magnitudes.
  void magnitude(const float* frame, double* out);
  void magnitude(const double* frame, double* out);

  // The same, computed in the transform's own buffer, which holds the bins()
  // magnitudes until the next call.
  const double* magnitude_in_place(const float* frame);

  // The same, also keeping the complex bins around each of `centres`
  // (ascending) in `bins`; a centre whose window would leave the bins is
  // left out. `bins` may throw std::bad_alloc while it grows.
  const double* magnitude_in_place(const float* frame, const std::vector<std::uint32_t>& centres,
                                   FrameBins& bins);
  void magnitude(const double* frame, double* out, const std::vector<std::uint32_t>& centres,
                 FrameBins& bins);

  // The bare transform of whatever the input buffer holds, for benchmarks.
  void execute_only();

 private:
  void transform_in_place(const std::vector<std::uint32_t>* centres = nullptr,
                          FrameBins* bins = nullptr);

  std::size_t n_;
  // The window is built on the fly from two small tables of cosines and sines
  // (angle addition), not stored: a stored window would cost 16 MB at 2^21.
  // Coarse angles step by kFine samples, fine angles cover one step.
  static constexpr std::size_t kFine = 1024;
  std::vector<double> coarse_cos_, coarse_sin_, fine_cos_, fine_sin_;
  // In-place transform: n real samples in, bins() complex values out.
  double* buf_ = nullptr;
  void* plan_ = nullptr;

  template <class T>
  void window_into_buffer(const T* frame);
};

}  // namespace quenlit
