#pragma once

#include <atomic>

namespace quenlit {

// A fixed-size ring between exactly one pushing thread and one popping thread.
// Neither side ever waits or allocates, so the audio callback may use it.
template <class T, unsigned Capacity>
class SpscRing {
  static_assert(Capacity > 0 && (Capacity & (Capacity - 1)) == 0,
                "the counters wrap around exactly only for a power of two");

 public:
  static constexpr unsigned capacity() { return Capacity; }

  // Only while neither side runs.
  void reset() noexcept {
    head_.store(0, std::memory_order_relaxed);
    tail_.store(0, std::memory_order_relaxed);
  }

  // Pushing thread; false when full.
  bool push(const T& item) noexcept {
    const unsigned tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == Capacity) return false;
    items_[tail % Capacity] = item;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  // Popping thread; false when empty.
  bool pop(T& item) noexcept {
    const unsigned head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    item = items_[head % Capacity];
    head_.store(head + 1, std::memory_order_release);
    return true;
  }

 private:
  T items_[Capacity] = {};
  std::atomic<unsigned> head_{0};  // next to pop
  std::atomic<unsigned> tail_{0};  // next to push
};

}  // namespace quenlit
