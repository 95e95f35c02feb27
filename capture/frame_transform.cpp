#include "capture/frame_transform.h"

#include <fftw3.h>

#include <cmath>
#include <mutex>
#include <new>
#include <numbers>

namespace quenlit {

namespace {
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

FrameTransform::FrameTransform(std::size_t n) : n_(n), window_(hann_window(n)) {
  std::lock_guard lock(planner_mutex());
  in_ = fftw_alloc_real(n_);
  auto* out = fftw_alloc_complex(bins());
  out_ = out;
  if (!in_ || !out) {
    fftw_free(in_);
    fftw_free(out);
    throw std::bad_alloc();
  }
  // ESTIMATE plans in milliseconds; MEASURE would make the user wait half a minute at 2^21.
  plan_ = fftw_plan_dft_r2c_1d(static_cast<int>(n_), in_, out, FFTW_ESTIMATE);
  if (!plan_) {
    fftw_free(in_);
    fftw_free(out);
    throw std::bad_alloc();
  }
}

FrameTransform::~FrameTransform() {
  std::lock_guard lock(planner_mutex());
  fftw_destroy_plan(static_cast<fftw_plan>(plan_));
  fftw_free(in_);
  fftw_free(out_);
}

void FrameTransform::magnitude(const float* frame, double* out) {
  const double* w = window_.data();
  for (std::size_t i = 0; i < n_; ++i) in_[i] = static_cast<double>(frame[i]) * w[i];
  finish(out);
}

void FrameTransform::magnitude(const double* frame, double* out) {
  const double* w = window_.data();
  for (std::size_t i = 0; i < n_; ++i) in_[i] = frame[i] * w[i];
  finish(out);
}

void FrameTransform::execute_only() { fftw_execute(static_cast<fftw_plan>(plan_)); }

void FrameTransform::finish(double* out) {
  fftw_execute(static_cast<fftw_plan>(plan_));
  const auto* X = static_cast<const fftw_complex*>(out_);
  const double scale = 1.0 / static_cast<double>(n_);
  const std::size_t m = bins();
  for (std::size_t k = 0; k < m; ++k) {
    const double re = X[k][0];
    const double im = X[k][1];
    out[k] = std::sqrt(re * re + im * im) * scale;
  }
}

}  // namespace quenlit
