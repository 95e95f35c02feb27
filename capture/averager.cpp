#include "capture/averager.h"

#include <algorithm>
#include <new>

#include "analysis/level.h"

namespace quenlit {

namespace {
// Subtracting old spectra from the running sum lets rounding drift; rebuild it
// from the buffer after this many removals.
constexpr int kRecomputeEvery = 100;
}  // namespace

void Averager::resize(std::size_t bins) {
  buffer_.clear();
  removals_since_recompute_ = 0;
  try {
    sum_.assign(bins);
  } catch (...) {
    sum_.assign(0);
    throw;
  }
}

void Averager::clear() {
  buffer_.clear();
  sum_.clear();
  removals_since_recompute_ = 0;
}

bool Averager::add(const double* m, std::size_t count) {
  const std::size_t bins = sum_.size();
  if (!buffer_.empty() && buffer_.size() >= count) {
    // The oldest spectrum leaves as this one arrives: its storage takes the
    // new one, so a full buffer never holds one spectrum more than it shows.
    sum_.add(m);
    sum_.remove(buffer_.front().data());
    std::vector<double> storage = std::move(buffer_.front());
    buffer_.pop_front();
    std::copy(m, m + bins, storage.begin());
    buffer_.push_back(std::move(storage));  // reuses the block pop_front left
    ++removals_since_recompute_;
  } else {
    try {
      buffer_.emplace_back(m, m + bins);
    } catch (const std::bad_alloc&) {
      return false;
    }
    sum_.add(m);
  }
  trim(count);
  return true;
}

bool Averager::trim(std::size_t count) {
  bool any = false;
  while (buffer_.size() > count) {
    remove_oldest();
    any = true;
  }
  if (removals_since_recompute_ >= kRecomputeEvery) {
    sum_.clear();
    for (const auto& spectrum : buffer_) sum_.add(spectrum.data());
    removals_since_recompute_ = 0;
  }
  return any;
}

void Averager::remove_oldest() {
  sum_.remove(buffer_.front().data());
  buffer_.pop_front();
  ++removals_since_recompute_;
}

void Averager::mean_db(double* db) const {
  const double inv = 1.0 / static_cast<double>(buffer_.size());
  const double* s = sum_.data();
  for (std::size_t k = 0, n = sum_.size(); k < n; ++k) {
    // Rounding of the running sum must never make a mean negative.
    const double mean = std::max(s[k] * inv, 0.0);
    db[k] = level_db(mean);
  }
}

FrameOutcome average_frame(FrameTransform& transform, Averager& averager, const float* frame,
                           std::size_t count) {
  const double* m = transform.magnitude_in_place(frame);
  // A non-finite sample from a broken device would poison the running sum and
  // put nan on screen: such a frame is dropped like one the worker missed.
  double check = 0.0;
  for (std::size_t k = 0, n = transform.bins(); k < n; ++k) check += m[k] * 0.0;
  if (check != 0.0) return FrameOutcome::kNotFinite;
  return averager.add(m, count) ? FrameOutcome::kAdded : FrameOutcome::kNoMemory;
}

}  // namespace quenlit
