#include "dsp/frame_transform.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <new>

#include "dsp/hann.h"

namespace quenlit {

namespace {
std::mutex& planner_mutex() {
  static std::mutex m;
  return m;
}
}  // namespace

std::string fft_library_version() {
  std::string v = fftw_version;
  const std::string prefix = "fftw-";
  if (v.starts_with(prefix)) v.erase(0, prefix.size());
  return v;
}

FrameTransform::FrameTransform(std::size_t n) : n_(n) {
  const double step = hann_angle_step(n);
  const std::size_t half = (n + 1) / 2;
  for (std::size_t a = 0; a * kFine < half; ++a) {
    coarse_cos_.push_back(std::cos(step * static_cast<double>(a * kFine)));
    coarse_sin_.push_back(std::sin(step * static_cast<double>(a * kFine)));
  }
  for (std::size_t b = 0; b < kFine; ++b) {
    fine_cos_.push_back(std::cos(step * static_cast<double>(b)));
    fine_sin_.push_back(std::sin(step * static_cast<double>(b)));
  }
  std::lock_guard lock(planner_mutex());
  buf_ = fftw_alloc_real(2 * bins());
  if (!buf_) throw std::bad_alloc();
  // ESTIMATE plans in milliseconds; MEASURE would make the user wait half a minute at 2^21.
  plan_ = fftw_plan_dft_r2c_1d(static_cast<int>(n_), buf_, reinterpret_cast<fftw_complex*>(buf_),
                               FFTW_ESTIMATE);
  if (!plan_) {
    fftw_free(buf_);
    throw std::bad_alloc();
  }
}

FrameTransform::~FrameTransform() {
  std::lock_guard lock(planner_mutex());
  fftw_destroy_plan(static_cast<fftw_plan>(plan_));
  fftw_free(buf_);
}

template <class T>
void FrameTransform::window_into_buffer(const T* frame) {
  // The window over the first half, with the cosine of a coarse plus a fine
  // angle; the second half mirrors the first, so w[n-1] = w[0] = 0 exactly.
  const std::size_t half = (n_ + 1) / 2;
  const double* fc = fine_cos_.data();
  const double* fs = fine_sin_.data();
  for (std::size_t a = 0, start = 0; start < half; ++a, start += kFine) {
    const double cc = coarse_cos_[a];
    const double cs = coarse_sin_[a];
    const std::size_t count = std::min(kFine, half - start);
    for (std::size_t b = 0; b < count; ++b) {
      const double w = hann_from_cos(cc * fc[b] - cs * fs[b]);
      const std::size_t i = start + b;
      buf_[i] = static_cast<double>(frame[i]) * w;
      buf_[n_ - 1 - i] = static_cast<double>(frame[n_ - 1 - i]) * w;
    }
  }
}

void FrameTransform::magnitude(const float* frame, double* out) {
  const double* m = magnitude_in_place(frame);
  std::copy(m, m + bins(), out);
}

void FrameTransform::magnitude(const double* frame, double* out) {
  window_into_buffer(frame);
  transform_in_place();
  std::copy(buf_, buf_ + bins(), out);
}

const double* FrameTransform::magnitude_in_place(const float* frame) {
  window_into_buffer(frame);
  transform_in_place();
  return buf_;
}

const double* FrameTransform::magnitude_in_place(const float* frame,
                                                 const std::vector<std::uint32_t>& centres,
                                                 FrameBins& bins) {
  window_into_buffer(frame);
  transform_in_place(&centres, &bins);
  return buf_;
}

void FrameTransform::magnitude(const double* frame, double* out,
                               const std::vector<std::uint32_t>& centres, FrameBins& kept) {
  window_into_buffer(frame);
  transform_in_place(&centres, &kept);
  std::copy(buf_, buf_ + bins(), out);
}

void FrameTransform::execute_only() { fftw_execute(static_cast<fftw_plan>(plan_)); }

void FrameTransform::transform_in_place(const std::vector<std::uint32_t>* centres,
                                        FrameBins* bins) {
  fftw_execute(static_cast<fftw_plan>(plan_));
  const double scale = 1.0 / static_cast<double>(n_);
  const std::size_t m = this->bins();
  if (bins) {
    bins->centres.clear();
    bins->values.clear();
    for (const std::uint32_t c : *centres) {
      if (c < kBinWindowHalf || c + kBinWindowHalf >= m) continue;
      bins->centres.push_back(c);
      for (std::size_t k = c - kBinWindowHalf; k <= c + kBinWindowHalf; ++k) {
        // The turn pi k (n-1)/n as pi k - pi k/n: (-1)^k exactly, and a small angle.
        const double small = -std::numbers::pi * static_cast<double>(k) / static_cast<double>(n_);
        const std::complex<double> x(buf_[2 * k], buf_[2 * k + 1]);
        bins->values.push_back((k % 2 == 0 ? x : -x) * std::polar(scale, small));
      }
    }
  }
  // Bin k's re and im sit at 2k and 2k+1, never before k: the magnitudes can
  // overwrite the front of the buffer as they are computed.
  for (std::size_t k = 0; k < m; ++k) {
    const double re = buf_[2 * k];
    const double im = buf_[2 * k + 1];
    buf_[k] = std::sqrt(re * re + im * im) * scale;
  }
}

}  // namespace quenlit
