/*
 * Polls a block count: a differing count restarts the clock, so silence is measured from the last
 * poll that saw a change.
 */
#include "capture/silence_watch.h"

namespace quenlit {

void SilenceWatch::arm(Clock::time_point now, std::uint64_t blocks) {
  armed_ = true;
  blocks_ = blocks;
  since_ = now;
}

bool SilenceWatch::silent(Clock::time_point now, std::uint64_t blocks) {
  if (!armed_) return false;
  if (blocks != blocks_) {
    blocks_ = blocks;
    since_ = now;
    return false;
  }
  return now - since_ >= limit_;
}

}  // namespace quenlit
