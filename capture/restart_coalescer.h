#pragma once

#include <chrono>
#include <optional>

namespace quenlit {

// Decides which changes of a quickly moving control (the frame-length slider
// dragged, or held on a key) restart the stream. The first change of a burst
// restarts at once; a change that comes within `quiet` of the last change or
// of the end of the last restart it caused only becomes the pending choice,
// which one restart takes up once the control has been still for `quiet`.
// So a single change restarts as promptly as ever, and a burst costs two
// restarts, not one per value. The caller runs the restarts and the timer.
// Single-threaded.
class RestartCoalescer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RestartCoalescer(Clock::duration quiet) : quiet_(quiet) {}

  Clock::duration quiet() const { return quiet_; }
  // A change at `now`: true when it restarts at once; otherwise it is pending,
  // and the caller restarts after `quiet` without a further change.
  bool change(Clock::time_point now);
  // A restart for the changes so far ended at `now`.
  void restarted(Clock::time_point now);
  // Another restart (a new device) took the pending choice up.
  void cancel() { pending_ = false; }
  bool pending() const { return pending_; }

 private:
  Clock::duration quiet_;
  std::optional<Clock::time_point> last_;
  bool pending_ = false;
};

}  // namespace quenlit
