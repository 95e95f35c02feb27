#pragma once

#include <chrono>
#include <cstdint>

namespace quenlit {

// Tells a stream that delivers nothing from one that is only slow to fill its
// frames: it is the blocks that count, never the frames (at 2^21 a frame takes
// 44 s at 48 kHz to fill, while its blocks arrive every 21 ms). Fed by polling:
// a block counts from the first call that sees it. Single-threaded.
class SilenceWatch {
 public:
  using Clock = std::chrono::steady_clock;

  explicit SilenceWatch(Clock::duration limit) : limit_(limit) {}

  // A stream started at `now`, with `blocks` delivered so far.
  void arm(Clock::time_point now, std::uint64_t blocks);
  // Nothing to watch: no stream, or one that failed and says so already.
  void disarm() { armed_ = false; }
  // True while no block has arrived for the limit, counted from the start or
  // from the last call that saw a new block.
  bool silent(Clock::time_point now, std::uint64_t blocks);

 private:
  Clock::duration limit_;
  bool armed_ = false;
  std::uint64_t blocks_ = 0;
  Clock::time_point since_{};
};

}  // namespace quenlit
