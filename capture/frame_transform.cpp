/*
 * Computes a frame's magnitude spectrum: the samples are multiplied by a Hann window into buf_,
 * which is then transformed in place and scaled by 1/n. Plan and buffer are made once and reused
 * by each call, so one object serves one thread at a time.
 */
#include "capture/frame_transform.h"

#include <fftw3.h>

#include <cmath>
#include <mutex>
#include <new>
#include <numbers>

namespace quenlit {

namespace {
// FFTW's planner is not thread-safe, unlike the execution of a plan, so making and destroying
// plans share this one lock across all objects.
std::mutex& planner_mutex() {
  static std::mutex m;
  return m;
}
}  // namespace

std::vector<double> hann_window(std::size_t n) {
  std::vector<double> w(n, 0.0);
  if (n < 2) return w;
  const double step = 2.0 * std::numbers::pi / static_cast<double>(n - 1);
  for (std::size_t i = 1; i + 1 < n; ++i) w[i] = 0.5 - 0.5 * std::cos(step * static_cast<double>(i));
  return w;  // w[0] and w[n-1] stay exactly 0
}

FrameTransform::FrameTransform(std::size_t n) : n_(n) {
  const std::vector<double> w = hann_window(n);
  // The window is symmetric, so half of it is kept, the middle included: n = 5 keeps w[0..2], and
  // samples 3 and 4 use w[1] and w[0].
  half_window_.assign(w.begin(), w.begin() + static_cast<std::ptrdiff_t>((n + 1) / 2));
  std::lock_guard lock(planner_mutex());
  buf_ = fftw_alloc_real(2 * bins());
  if (!buf_) throw std::bad_alloc();
  // ESTIMATE plans in milliseconds; MEASURE would make the user wait half a minute at 2^21.
  plan_ = fftw_plan_dft_r2c_1d(static_cast<int>(n_), buf_, reinterpret_cast<fftw_complex*>(buf_),
                               FFTW_ESTIMATE);
  // The destructor does not run when a constructor throws, so the buffer must be freed here.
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
  const double* w = half_window_.data();
  const std::size_t half = half_window_.size();
  for (std::size_t i = 0; i < half; ++i) buf_[i] = static_cast<double>(frame[i]) * w[i];
  for (std::size_t i = half; i < n_; ++i) buf_[i] = static_cast<double>(frame[i]) * w[n_ - 1 - i];
}

void FrameTransform::magnitude(const float* frame, double* out) {
  window_into_buffer(frame);
  finish(out);
}

void FrameTransform::magnitude(const double* frame, double* out) {
  window_into_buffer(frame);
  finish(out);
}

void FrameTransform::execute_only() { fftw_execute(static_cast<fftw_plan>(plan_)); }

void FrameTransform::finish(double* out) {
  fftw_execute(static_cast<fftw_plan>(plan_));
  const double* X = buf_;  // interleaved re, im
  const double scale = 1.0 / static_cast<double>(n_);
  const std::size_t m = bins();
  for (std::size_t k = 0; k < m; ++k) {
    const double re = X[2 * k];
    const double im = X[2 * k + 1];
    out[k] = std::sqrt(re * re + im * im) * scale;
  }
}

}  // namespace quenlit
