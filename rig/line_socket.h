#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "rig/rigctl.h"

namespace quenlit {

// A TCP connection that speaks in lines, on the platform's own sockets
// (BSD sockets, Winsock). Every call waits at most the time it is given, and
// gives up within 50 ms once `stop` is set: no call can hang
// its thread for longer. Errors are in words ("connection refused", "timed
// out"). One thread at a time.
class LineSocket {
 public:
  LineSocket() = default;
  ~LineSocket();
  LineSocket(const LineSocket&) = delete;
  LineSocket& operator=(const LineSocket&) = delete;

  // Resolves the host (which the system may take its time over: a name
  // lookup cannot be interrupted) and connects within `limit`.
  Status<> connect(const RigEndpoint& to, std::chrono::milliseconds limit,
                   const std::atomic<bool>& stop);
  Status<> send(std::string_view text, std::chrono::milliseconds limit,
                const std::atomic<bool>& stop);
  // The next line, without its newline, within `limit`; longer lines than
  // kRigLineLimit and NUL bytes are errors.
  Result<std::string> read_line(std::chrono::milliseconds limit, const std::atomic<bool>& stop);
  void close();
  bool is_open() const;

 private:
  // Waits until the socket can be read (or written); false with the reason.
  Status<> wait_for(bool write, std::chrono::steady_clock::time_point until,
                    const std::atomic<bool>& stop);

  using Handle = std::intptr_t;  // an int or a SOCKET
  Handle handle_ = -1;
  LineSplitter lines_;
};

}  // namespace quenlit
