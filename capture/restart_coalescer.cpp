/*
 * Two fields carry a burst: the latest change or restart time, and a flag latched until
 * restarted() or cancel().
 */
#include "capture/restart_coalescer.h"

namespace quenlit {

bool RestartCoalescer::change(Clock::time_point now) {
  pending_ = pending_ || (last_ && now - *last_ < quiet_);
  last_ = now;
  return !pending_;
}

void RestartCoalescer::restarted(Clock::time_point now) {
  last_ = now;
  pending_ = false;
}

}  // namespace quenlit
