#include "capture/spectrum_accumulator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis/peaks.h"

namespace quenlit {

namespace {
// Subtracting old spectra from the running sum lets rounding drift; rebuild it
// from the buffer after this many removals.
constexpr int kRecomputeEvery = 100;
constexpr double kFloor = 1e-12;  // silence shows at -240 dB

}  // namespace

void RunningSum::assign(std::size_t bins) {
  std::vector<double>(bins, 0.0).swap(sum_);
  std::vector<std::uint8_t>(bins, 0).swap(nonzero_);
}

void RunningSum::clear() {
  std::fill(sum_.begin(), sum_.end(), 0.0);
  std::fill(nonzero_.begin(), nonzero_.end(), std::uint8_t{0});
}

void RunningSum::add(const double* m) {
  double* s = sum_.data();
  std::uint8_t* nz = nonzero_.data();
  for (std::size_t k = 0, n = sum_.size(); k < n; ++k) {
    s[k] += m[k];
    nz[k] = static_cast<std::uint8_t>(nz[k] + (m[k] != 0.0));
  }
}

void RunningSum::remove(const double* m) {
  double* s = sum_.data();
  std::uint8_t* nz = nonzero_.data();
  for (std::size_t k = 0, n = sum_.size(); k < n; ++k) {
    nz[k] = static_cast<std::uint8_t>(nz[k] - (m[k] != 0.0));
    // Where every remaining value is zero the sum is exactly zero, whatever
    // rounding the subtractions left behind.
    s[k] = nz[k] != 0 ? s[k] - m[k] : 0.0;
  }
}

bool SpectrumAccumulator::SlotQueue::push(int slot) noexcept {
  const unsigned tail = tail_.load(std::memory_order_relaxed);
  if (tail - head_.load(std::memory_order_acquire) == kCapacity) return false;
  items_[tail % kCapacity] = slot;
  tail_.store(tail + 1, std::memory_order_release);
  return true;
}

bool SpectrumAccumulator::SlotQueue::pop(int& slot) noexcept {
  const unsigned head = head_.load(std::memory_order_relaxed);
  if (head == tail_.load(std::memory_order_acquire)) return false;
  slot = items_[head % kCapacity];
  head_.store(head + 1, std::memory_order_release);
  return true;
}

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
  {
    std::lock_guard lock(buffer_mutex_);
    buffer_.clear();
  }
  {
    std::lock_guard lock(latest_mutex_);
    latest_.reset();
  }
  sum_.clear();
  removals_since_recompute_ = 0;
  reset_frames();
}

void SpectrumAccumulator::reset_frames() {
  // No stream delivers and the worker is parked on worker_mutex_, so the
  // callback's state and both queues can be rebuilt in place.
  ready_.reset();
  free_.reset();
  for (int i = 0; i < slots_in_use_; ++i) free_.push(i);
  filling_ = -1;
  fill_ = 0;
  dropping_ = false;
  samples_collected_.store(0, std::memory_order_relaxed);
  processed_ = handed_.load();
  idle_cv_.notify_all();
}

void SpectrumAccumulator::prepare(int fft_len, int fs) {
  std::lock_guard worker_lock(worker_mutex_);
  clear_locked();
  const auto n = static_cast<std::size_t>(fft_len);
  if (frame_len_ != fft_len) {
    // Release the old length's memory before taking the new one's.
    transform_.reset();
    for (auto& s : slots_) std::vector<float>().swap(s);
    sum_.assign(0);
    frame_len_ = 0;
    slots_in_use_ = 0;
    reset_frames();
    transform_ = std::make_unique<FrameTransform>(n);
    slots_in_use_ = slot_count(fft_len);
    for (int i = 0; i < slots_in_use_; ++i) slots_[i].assign(n, 0.0f);
    sum_.assign(n / 2 + 1);
    frame_len_ = fft_len;
    reset_frames();
  }
  fs_ = fs;
}

void SpectrumAccumulator::set_publish_hook(PublishHook hook) {
  std::lock_guard worker_lock(worker_mutex_);
  hook_ = std::move(hook);
}

void SpectrumAccumulator::dispose(std::shared_ptr<const void> garbage) {
  if (!garbage) return;
  {
    std::lock_guard lock(garbage_mutex_);
    garbage_.push_back(std::move(garbage));
  }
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
  const auto n = static_cast<std::size_t>(frame_len_);
  if (n == 0 || samples == nullptr) return;

  if (filling_ < 0 && !dropping_ && fill_ == 0) {
    if (!free_.pop(filling_)) {
      // The worker is behind: skip this whole frame rather than wait or overwrite.
      filling_ = -1;
      dropping_ = true;
      dropped_.fetch_add(1, std::memory_order_relaxed);
    }
  }
  const std::size_t take = std::min<std::size_t>(frames, n - fill_);
  if (filling_ >= 0) std::memcpy(slots_[filling_].data() + fill_, samples, take * sizeof(float));
  fill_ += take;
  if (fill_ < n) {
    samples_collected_.store(static_cast<std::int64_t>(fill_), std::memory_order_relaxed);
    return;
  }
  // Frame complete; samples of this block beyond it are discarded, and the next
  // frame starts with the next block.
  if (filling_ >= 0) {
    ready_.push(filling_);
    handed_.fetch_add(1, std::memory_order_release);
    wake_.release();
  }
  filling_ = -1;
  dropping_ = false;
  fill_ = 0;
  samples_collected_.store(0, std::memory_order_relaxed);
}

void SpectrumAccumulator::run_worker() {
  for (;;) {
    wake_.acquire();
    if (stopping_.load()) return;
    std::lock_guard worker_lock(worker_mutex_);
    // One frame per wake-up, each followed by its mean: a source faster than
    // the worker must cost dropped frames, never a display that stops updating.
    int slot;
    bool changed = false;
    if (ready_.pop(slot)) {
      process(slot);
      free_.push(slot);
      ++processed_;
      changed = true;
    }
    if (trim_requested_.exchange(false)) {
      const std::size_t before = buffered();
      trim_to_average();
      changed = changed || buffered() != before;
    }
    if (changed && buffered() > 0) publish_mean();
    idle_cv_.notify_all();
    std::vector<std::shared_ptr<const void>> garbage;
    {
      std::lock_guard lock(garbage_mutex_);
      garbage.swap(garbage_);
    }
  }
}

void SpectrumAccumulator::process(int slot) {
  const double* m = transform_->magnitude_in_place(slots_[slot].data());
  const std::size_t bins = transform_->bins();
  // A non-finite sample from a broken device would poison the running sum and
  // put nan on screen: such a frame is dropped like one the worker missed.
  double check = 0.0;
  for (std::size_t k = 0; k < bins; ++k) check += m[k] * 0.0;
  if (check != 0.0) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  const auto a = static_cast<std::size_t>(average_.load(std::memory_order_relaxed));
  bool full;
  {
    std::lock_guard lock(buffer_mutex_);
    full = !buffer_.empty() && buffer_.size() >= a;
  }
  if (full) {
    // The oldest spectrum leaves as this one arrives: its storage takes the
    // new one, so a full buffer never holds one spectrum more than it shows.
    // Only this thread changes the buffer, so reading its front here is safe.
    sum_.add(m);
    sum_.remove(buffer_.front().data());
    std::lock_guard lock(buffer_mutex_);
    std::vector<double> storage = std::move(buffer_.front());
    buffer_.pop_front();
    std::copy(m, m + bins, storage.begin());
    buffer_.push_back(std::move(storage));
    ++removals_since_recompute_;
  } else {
    std::vector<double> spectrum(m, m + bins);
    sum_.add(m);
    std::lock_guard lock(buffer_mutex_);
    buffer_.push_back(std::move(spectrum));
  }
  trim_to_average();
}

void SpectrumAccumulator::trim_to_average() {
  const auto a = static_cast<std::size_t>(average_.load(std::memory_order_relaxed));
  for (;;) {
    std::vector<double> oldest;
    {
      std::lock_guard lock(buffer_mutex_);
      if (buffer_.size() <= a) break;
      oldest = std::move(buffer_.front());
      buffer_.pop_front();
    }
    sum_.remove(oldest.data());
    ++removals_since_recompute_;
  }
  if (removals_since_recompute_ >= kRecomputeEvery) recompute_sum();
}

void SpectrumAccumulator::recompute_sum() {
  // Only the worker changes the buffer's contents, so reading it here without
  // the lock would be safe too; the lock keeps the rule simple.
  std::lock_guard lock(buffer_mutex_);
  sum_.clear();
  for (const auto& spectrum : buffer_) sum_.add(spectrum.data());
  removals_since_recompute_ = 0;
}

void SpectrumAccumulator::publish_mean() {
  auto out = std::make_shared<DisplaySpectrum>();
  const std::size_t count = buffered();
  const double inv = 1.0 / static_cast<double>(count);
  out->fs = fs_;
  out->fft_len = frame_len_;
  out->count = count;
  out->serial = ++serial_;
  out->db.resize(sum_.size());
  const double* s = sum_.data();
  double* db = out->db.data();
  for (std::size_t k = 0, n = sum_.size(); k < n; ++k) {
    // Rounding of the running sum must never make a mean negative.
    const double mean = std::max(s[k] * inv, 0.0);
    db[k] = 20.0 * std::log10(mean + kFloor);
  }
  // Found here once per mean, so the refresh only refines those in view.
  out->maxima = local_maxima(out->db.data(), out->db.size());
  if (hook_) {
    try {
      out->prepared = hook_(*out);
    } catch (...) {
      // The display then prepares the data itself; the worker must go on.
    }
  }
  std::lock_guard lock(latest_mutex_);
  latest_ = std::move(out);
}

std::size_t SpectrumAccumulator::buffered() const {
  std::lock_guard lock(buffer_mutex_);
  return buffer_.size();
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

std::vector<std::vector<double>> SpectrumAccumulator::spectra() const {
  std::lock_guard lock(buffer_mutex_);
  return {buffer_.begin(), buffer_.end()};
}

}  // namespace quenlit
