#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "rig/rigctl.h"

namespace quenlit {

// One good answer of the rig.
struct RigReading {
  double dial_hz = 0.0;
  std::optional<std::string> mode;  // nothing when the rig could not tell
  std::chrono::steady_clock::time_point at;
};

// What the poller knows now.
struct RigState {
  std::optional<RigReading> last;  // the last good reading, however old
  // Empty while the last request was answered; otherwise what went wrong, in
  // words ("no answer from localhost:4532 (connection refused)").
  std::string error;
  std::uint64_t readings = 0;  // good readings so far
};

struct RigTiming {
  std::chrono::milliseconds interval{1000};  // between requests
  std::chrono::milliseconds timeout{1000};   // for each request, and for connecting
  std::chrono::milliseconds retry{3000};     // after a failure, before connecting again
};

// Asks rigctld for the dial frequency ("f") and the mode ("m") once per
// interval on a thread of its own, over one connection that it opens again
// after any failure. Nothing it does waits on the caller, and the caller never
// waits on the network: state() only copies what the thread found.
//
// Any thread may call state(). Destroying the poller stops its thread, which
// takes at most 50 ms; if the thread is inside a name lookup that does not
// return within 100 ms, it is left to finish alone (it owns everything it
// touches).
class RigPoller {
 public:
  explicit RigPoller(RigEndpoint endpoint, RigTiming timing = {});
  ~RigPoller();
  RigPoller(const RigPoller&) = delete;
  RigPoller& operator=(const RigPoller&) = delete;

  RigState state() const;
  const RigEndpoint& endpoint() const { return endpoint_; }

  struct Shared;

 private:
  RigEndpoint endpoint_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace quenlit
