#include "capture/spectrum_accumulator.h"

#include <algorithm>
#include <new>

#include "analysis/peaks.h"
#include "capture/recorder.h"

namespace quenlit {

SpectrumAccumulator::SpectrumAccumulator() : worker_([this] { run_worker(); }) {}

SpectrumAccumulator::~SpectrumAccumulator() {
  stopping_.store(true);
  wake_.release();
  worker_.join();
}

void SpectrumAccumulator::clear() {
  std::lock_guard worker_lock(worker_mutex_);
  clear_locked();
}

void SpectrumAccumulator::clear_locked() {
  // No stream delivers and the worker is parked on worker_mutex_, so the
  // callback's state can be rebuilt in place.
  averager_.clear();
  buffered_.store(0, std::memory_order_relaxed);
  memory_full_.store(false, std::memory_order_relaxed);
  set_latest(nullptr);
  frames_.reset();
  processed_ = handed_.load();
  taken_ = 0;
  idle_cv_.notify_all();
}

void SpectrumAccumulator::prepare(int fft_len, int fs) {
  std::lock_guard worker_lock(worker_mutex_);
  clear_locked();
  const auto n = static_cast<std::size_t>(fft_len);
  if (frames_.frame_length() != n || !transform_) {
    // Release the old length's memory before taking the new one's.
    transform_.reset();
    averager_.resize(0);
    frames_.resize(0);
    try {
      transform_ = std::make_unique<FrameTransform>(n);
      averager_.resize(n / 2 + 1);
      frames_.resize(n);
    } catch (...) {
      transform_.reset();
      averager_.resize(0);
      frames_.resize(0);
      throw;
    }
  }
  fs_ = fs;
}

void SpectrumAccumulator::set_publish_listener(PublishListener listener) {
  std::lock_guard worker_lock(worker_mutex_);
  listener_ = std::move(listener);
}

void SpectrumAccumulator::dispose(std::shared_ptr<const void> garbage) {
  if (!garbage) return;
  scavenger_.dispose(std::move(garbage));
  wake_.release();
}

void SpectrumAccumulator::set_average_count(int a) {
  average_.store(std::clamp(a, 1, kMaxAverage), std::memory_order_relaxed);
  // A lowered count takes effect at once, not only when the next frame arrives.
  trim_requested_.store(true);
  wake_.release();
}

void SpectrumAccumulator::on_block(const float* samples, unsigned long frames) noexcept {
  if (updating_.load(std::memory_order_acquire)) return;
  if (BlockTap* tap = tap_.load(std::memory_order_acquire)) {
    tap->on_block(samples, frames, frames_.samples_collected() == 0);
  }
  if (frames_.on_block(samples, frames)) {
    handed_.fetch_add(1, std::memory_order_release);
    wake_.release();
  }
}

void SpectrumAccumulator::run_worker() {
  for (;;) {
    wake_.acquire();
    if (stopping_.load()) return;
    std::lock_guard worker_lock(worker_mutex_);
    // One frame per wake-up, each followed by its mean: a source faster than
    // the worker must cost dropped frames, never a display that stops updating.
    bool changed = false;
    const auto count = static_cast<std::size_t>(average_.load(std::memory_order_relaxed));
    if (const int slot = frames_.next_frame(); slot >= 0) {
      ++taken_;
      std::shared_ptr<const std::vector<std::uint32_t>> watch;
      {
        std::lock_guard lock(watch_mutex_);
        watch = watch_;
      }
      const FrameOutcome outcome =
          watch ? average_frame(*transform_, averager_, frames_.frame(slot), count, *watch, frame_bins_)
                : average_frame(*transform_, averager_, frames_.frame(slot), count);
      switch (outcome) {
        case FrameOutcome::kAdded:
          memory_full_.store(false, std::memory_order_relaxed);
          changed = true;
          break;
        case FrameOutcome::kNotFinite:
          rejected_.fetch_add(1, std::memory_order_relaxed);
          break;
        case FrameOutcome::kNoMemory:
          memory_full_.store(true, std::memory_order_relaxed);
          break;
      }
      frames_.give_back(slot);
      ++processed_;
    }
    if (trim_requested_.exchange(false)) changed = averager_.trim(count) || changed;
    // The mean before the count: whoever reads the new count finds its mean
    // published already.
    if (changed && averager_.size() > 0) publish_mean();
    buffered_.store(averager_.size(), std::memory_order_release);
    idle_cv_.notify_all();
    scavenger_.free_all();
  }
}

void SpectrumAccumulator::publish_mean() {
  std::shared_ptr<DisplaySpectrum> out;
  try {
    out = std::make_shared<DisplaySpectrum>();
    out->db.resize(averager_.bins());
    averager_.mean_db(out->db.data());
    // Found here once per mean, so the refresh only refines those in view.
    out->maxima = local_maxima(out->db.data(), out->db.size());
    out->bins = averager_.mean_bins();
  } catch (const std::bad_alloc&) {
    // The display keeps the mean it has until memory allows a new one.
    memory_full_.store(true, std::memory_order_relaxed);
    return;
  }
  out->fs = fs_;
  out->fft_len = static_cast<int>(frames_.frame_length());
  out->count = averager_.size();
  out->serial = ++serial_;
  out->frames = taken_;
  if (listener_) {
    try {
      listener_(out);
    } catch (...) {
      // The display then prepares the data itself; the worker must go on.
    }
  }
  set_latest(std::move(out));
}

void SpectrumAccumulator::set_watch(std::vector<std::uint32_t> centres) {
  std::sort(centres.begin(), centres.end());
  centres.erase(std::unique(centres.begin(), centres.end()), centres.end());
  auto next = centres.empty() ? nullptr
                              : std::make_shared<const std::vector<std::uint32_t>>(std::move(centres));
  std::shared_ptr<const std::vector<std::uint32_t>> old;
  std::lock_guard lock(watch_mutex_);
  old = std::move(watch_);
  watch_ = std::move(next);
}

void SpectrumAccumulator::set_latest(std::shared_ptr<const DisplaySpectrum> mean) {
  std::shared_ptr<const DisplaySpectrum> old;
  std::lock_guard lock(latest_mutex_);
  old = std::move(latest_);
  latest_ = std::move(mean);
}

std::shared_ptr<const DisplaySpectrum> SpectrumAccumulator::latest() const {
  std::lock_guard lock(latest_mutex_);
  return latest_;
}

void SpectrumAccumulator::wait_idle() {
  std::unique_lock lock(worker_mutex_);
  idle_cv_.wait(lock, [&] {
    return processed_ >= handed_.load(std::memory_order_acquire) && !trim_requested_.load();
  });
}

bool SpectrumAccumulator::wait_pending(std::uint64_t pending, std::chrono::milliseconds limit) {
  std::unique_lock lock(worker_mutex_);
  return idle_cv_.wait_for(lock, limit, [&] {
    return handed_.load(std::memory_order_acquire) - processed_ <= pending;
  });
}

std::vector<std::vector<double>> SpectrumAccumulator::spectra() const {
  std::lock_guard lock(worker_mutex_);
  const auto& held = averager_.spectra();
  return {held.begin(), held.end()};
}

}  // namespace quenlit
