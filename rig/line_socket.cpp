/*
 * Carries short text lines over a non-blocking TCP connection, with one body of code for Winsock
 * and BSD sockets. The helpers at the top hide the platform differences, so the methods below them
 * see one handle type, one "no socket" value and one way to read errors. Connecting, sending and
 * reading each fix a deadline on entry and block for readiness only in wait_for, which also
 * watches `stop`. Received bytes go through lines_, which keeps what arrived beyond the line being
 * returned.
 */
#include "rig/line_socket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace quenlit {

namespace {

using Clock = std::chrono::steady_clock;
// How often a wait looks at `stop`.
constexpr std::chrono::milliseconds kSlice{50};

#ifdef _WIN32
using Native = SOCKET;
constexpr Native kNone = INVALID_SOCKET;
int last_error() { return WSAGetLastError(); }
bool in_progress(int e) { return e == WSAEWOULDBLOCK || e == WSAEINPROGRESS; }
bool refused(int e) { return e == WSAECONNREFUSED; }
void close_native(Native s) { ::closesocket(s); }
int poll_native(pollfd* p, int ms) { return WSAPoll(p, 1, ms); }
bool set_nonblocking(Native s) {
  u_long on = 1;
  return ::ioctlsocket(s, FIONBIO, &on) == 0;
}
std::string reason(int e) { return std::system_category().message(e); }
// Winsock is started once per process and left running.
bool start_winsock() {
  // The static is initialised once, even with several threads arriving together, and a failed
  // start is remembered too.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}
constexpr int kSendFlags = 0;
#else
using Native = int;
constexpr Native kNone = -1;
int last_error() { return errno; }
// Serves both uses: a connect still under way, and a send or recv that would have blocked.
bool in_progress(int e) { return e == EINPROGRESS || e == EWOULDBLOCK || e == EAGAIN; }
bool refused(int e) { return e == ECONNREFUSED; }
void close_native(Native s) { ::close(s); }
int poll_native(pollfd* p, int ms) { return ::poll(p, 1, ms); }
bool set_nonblocking(Native s) {
  // Keeps the flags already set and adds O_NONBLOCK; close-on-exec keeps the socket out of
  // programs this process starts.
  const int flags = ::fcntl(s, F_GETFL, 0);
  return flags >= 0 && ::fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0 &&
         ::fcntl(s, F_SETFD, FD_CLOEXEC) == 0;
}
std::string reason(int e) { return std::generic_category().message(e); }
bool start_winsock() { return true; }
// A peer gone away is an error to report, not a SIGPIPE.
constexpr int kSendFlags = MSG_NOSIGNAL;
#endif

Native native(std::intptr_t h) { return static_cast<Native>(h); }

std::string error_text(int e) {
  // Fixed wording on every platform, because the poller compares this text to choose its message.
  if (refused(e)) return "connection refused";
  return reason(e);
}

}  // namespace

LineSocket::~LineSocket() { close(); }

bool LineSocket::is_open() const { return native(handle_) != kNone; }

// May be called repeatedly. Dropping the buffered input keeps leftovers of one connection from
// being read as answers on the next.
void LineSocket::close() {
  if (is_open()) close_native(native(handle_));
  handle_ = static_cast<Handle>(kNone);
  lines_.clear();
}

// Polls in slices of at most 50 ms: with 120 ms left it waits 50, 50 and 20, checking `stop`
// before each. Less than a whole millisecond left counts as timed out.
Status<> LineSocket::wait_for(bool write, Clock::time_point until, const std::atomic<bool>& stop) {
  for (;;) {
    if (stop.load()) return Status<>::failure("stopped");
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return Status<>::failure("timed out");
    pollfd p{};
    p.fd = native(handle_);
    p.events = write ? POLLOUT : POLLIN;
    const int n = poll_native(&p, static_cast<int>(std::min(left, kSlice).count()));
    // Poll also reports a broken connection as ready, so the caller's next socket call is what
    // tells success from failure.
    if (n > 0) return Done{};
    if (n < 0 && last_error() != EINTR) return Status<>::failure(error_text(last_error()));
  }
}

Status<> LineSocket::connect(const RigEndpoint& to, std::chrono::milliseconds limit,
                             const std::atomic<bool>& stop) {
  close();
  if (!start_winsock()) return Status<>::failure("the network is not available");
  // Set before the lookup, so the time spent resolving counts against `limit`, and all addresses
  // share what remains.
  const Clock::time_point until = Clock::now() + limit;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(to.port);
  if (::getaddrinfo(to.host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
    return Status<>::failure("cannot find host " + to.host);
  }
  std::string why = "timed out";
  for (addrinfo* a = found; a; a = a->ai_next) {
    const Native s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == kNone) {
      why = error_text(last_error());
      continue;
    }
    // Stored before the attempt succeeds, since wait_for and close work on handle_.
    handle_ = static_cast<Handle>(s);
    if (!set_nonblocking(s)) {
      why = error_text(last_error());
      close();
      continue;
    }
    if (::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0 &&
        !in_progress(last_error())) {
      why = error_text(last_error());
      close();
      continue;
    }
    if (const Status<> ready = wait_for(true, until, stop); !ready) {
      why = ready.error();
      close();
      // Neither reason would improve with another address: the deadline and `stop` are common to
      // all.
      if (why == "stopped" || why == "timed out") break;
      continue;
    }
    // Writable only means the attempt has ended; SO_ERROR holds its outcome, zero for connected.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
      error = last_error();
    if (error != 0) {
      why = error_text(error);
      close();
      continue;
    }
    // Requests are a few bytes long, so they go out at once instead of being held back to be
    // merged.
    const int on = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    ::freeaddrinfo(found);
    return Done{};
  }
  ::freeaddrinfo(found);
  return Status<>::failure(why);
}

Status<> LineSocket::send(std::string_view text, std::chrono::milliseconds limit,
                          const std::atomic<bool>& stop) {
  if (!is_open()) return Status<>::failure("not connected");
  const Clock::time_point until = Clock::now() + limit;
  while (!text.empty()) {
    if (const Status<> ready = wait_for(true, until, stop); !ready) return ready;
    const auto n = ::send(native(handle_), text.data(), static_cast<int>(text.size()), kSendFlags);
    if (n < 0) {
      if (in_progress(last_error()) || last_error() == EINTR) continue;
      return Status<>::failure(error_text(last_error()));
    }
    // A send may take only part of the text; the rest goes round again under the same deadline.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return Done{};
}

Result<std::string> LineSocket::read_line(std::chrono::milliseconds limit,
                                          const std::atomic<bool>& stop) {
  if (!is_open()) return Result<std::string>::failure("not connected");
  const Clock::time_point until = Clock::now() + limit;
  for (;;) {
    // Looked at before the socket, as one recv can bring several lines: after "USB\n2400\n" the
    // second call returns "2400" without waiting.
    if (std::optional<std::string> line = lines_.next()) return std::move(*line);
    if (const Status<> ready = wait_for(false, until, stop); !ready) {
      return Result<std::string>::failure(ready.error());
    }
    char buffer[256];
    const auto n = ::recv(native(handle_), buffer, sizeof buffer, 0);
    // Zero bytes means the peer closed its side, so an unfinished line can no longer be completed.
    if (n == 0) return Result<std::string>::failure("connection closed");
    if (n < 0) {
      if (in_progress(last_error()) || last_error() == EINTR) continue;
      return Result<std::string>::failure(error_text(last_error()));
    }
    if (!lines_.feed(std::string_view(buffer, static_cast<std::size_t>(n)))) {
      return Result<std::string>::failure("an answer that is not rigctld's");
    }
  }
}

}  // namespace quenlit
