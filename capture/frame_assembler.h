#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/spsc_ring.h"

namespace quenlit {

// Gathers delivered blocks into consecutive, non-overlapping frames in storage
// prepared before the stream starts, and hands full frames, in capture order,
// to one consumer, which gives each frame's storage back when done with it.
//
// Threads: on_block() on the audio thread only; next_frame(), frame() and
// give_back() on the one consumer thread; resize() and reset() only while no
// stream delivers and the consumer holds no frame. The counters may be read
// from anywhere.
class FrameAssembler {
 public:
  // Storage for the frame being filled and for frames queued or in use; long
  // frames take seconds to gather and milliseconds to transform, so two do there.
  static constexpr int kMaxSlots = 4;
  static int slot_count(std::size_t frame_len) { return frame_len >= (1u << 20) ? 2 : kMaxSlots; }

  // Sizes the storage for frames of `frame_len` samples (0 frees it all) and
  // drops everything gathered. Throws std::bad_alloc, leaving no storage.
  void resize(std::size_t frame_len);
  // Drops the frame being gathered and every queued frame.
  void reset() noexcept;

  // One delivered block. The samples beyond a completed frame are discarded,
  // and the next frame starts with the next block. When no storage is free the
  // whole frame is skipped and counted, rather than waited for or overwritten.
  // Returns true when the block completed a frame that was queued.
  bool on_block(const float* samples, unsigned long frames) noexcept;

  // The next full frame's slot, or -1 when none is queued.
  int next_frame() noexcept;
  const float* frame(int slot) const { return slots_[slot].data(); }
  void give_back(int slot) noexcept { free_.push(slot); }

  std::size_t frame_length() const { return frame_len_; }
  std::int64_t samples_collected() const {
    return samples_collected_.load(std::memory_order_relaxed);
  }
  std::uint64_t skipped_frames() const { return skipped_.load(std::memory_order_relaxed); }

 private:
  std::size_t frame_len_ = 0;
  std::vector<float> slots_[kMaxSlots];
  int slots_in_use_ = 0;
  SpscRing<int, 8> free_;   // consumer -> audio thread
  SpscRing<int, 8> ready_;  // audio thread -> consumer, in capture order
  int filling_ = -1;
  std::size_t fill_ = 0;
  bool skipping_ = false;
  std::atomic<std::int64_t> samples_collected_{0};
  std::atomic<std::uint64_t> skipped_{0};
};

}  // namespace quenlit
