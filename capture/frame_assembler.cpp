/*
 * Fills frames on the audio thread and passes them on by slot index, so the consumer reads the
 * samples where they were gathered. An index goes from free_ to filling_, through ready_ to the
 * consumer, and back by give_back(). Until resize() has set a non-zero length, on_block() refuses
 * every block.
 */
#include "capture/frame_assembler.h"

#include <algorithm>
#include <cstring>

namespace quenlit {

void FrameAssembler::resize(std::size_t frame_len) {
  // Release the old length's memory before taking the new one's.
  for (auto& s : slots_) std::vector<float>().swap(s);
  slots_in_use_ = 0;
  frame_len_ = 0;
  reset();
  if (frame_len == 0) return;
  try {
    const int count = slot_count(frame_len);
    for (int i = 0; i < count; ++i) slots_[i].assign(frame_len, 0.0f);
    slots_in_use_ = count;
  } catch (...) {
    for (auto& s : slots_) std::vector<float>().swap(s);
    throw;
  }
  // Set only once all slots exist: after a throw the length stays 0 and on_block() does nothing.
  frame_len_ = frame_len;
  reset();
}

void FrameAssembler::reset() noexcept {
  ready_.reset();
  free_.reset();
  for (int i = 0; i < slots_in_use_; ++i) free_.push(i);
  filling_ = -1;
  fill_ = 0;
  skipping_ = false;
  samples_collected_.store(0, std::memory_order_relaxed);
}

bool FrameAssembler::on_block(const float* samples, unsigned long frames) noexcept {
  const std::size_t n = frame_len_;
  if (n == 0 || samples == nullptr) return false;
  if (filling_ < 0 && !skipping_ && fill_ == 0 && !free_.pop(filling_)) {
    // The consumer is behind: skip this whole frame.
    filling_ = -1;
    skipping_ = true;
    skipped_.fetch_add(1, std::memory_order_relaxed);
  }
  // With frames of 1500 and blocks of 1024, the second block gives 476 samples and its other 548
  // are dropped. fill_ advances for a skipped frame too, which keeps the frame boundaries in
  // place.
  const std::size_t take = std::min<std::size_t>(frames, n - fill_);
  if (filling_ >= 0) std::memcpy(slots_[filling_].data() + fill_, samples, take * sizeof(float));
  fill_ += take;
  if (fill_ < n) {
    samples_collected_.store(static_cast<std::int64_t>(fill_), std::memory_order_relaxed);
    return false;
  }
  const bool queued = filling_ >= 0 && ready_.push(filling_);
  filling_ = -1;
  skipping_ = false;
  fill_ = 0;
  samples_collected_.store(0, std::memory_order_relaxed);
  return queued;
}

int FrameAssembler::next_frame() noexcept {
  int slot = -1;
  return ready_.pop(slot) ? slot : -1;
}

}  // namespace quenlit
