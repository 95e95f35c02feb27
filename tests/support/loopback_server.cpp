/*
 * One background thread accepts a client, answers its newline-ended lines through the given
 * function, and returns to the listener when that client leaves, so a second client waits in the
 * backlog meanwhile. Both sockets are polled before use, which lets the destructor's stop flag end
 * the thread from either loop. The answer function runs on that thread, not on the test's.
 */
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace quenlit::testing {

namespace {

int listen_on_loopback(int port, int* bound_port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) throw std::runtime_error("socket");
  const int on = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, read back below in host byte order.
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 4) != 0) {
    ::close(s);
    throw std::runtime_error("bind");
  }
  socklen_t size = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
  *bound_port = ntohs(a.sin_port);
  return s;
}

// Waits for `fd` to be readable, looking at `stop` every 50 ms.
bool readable(int fd, const std::atomic<bool>& stop) {
  while (!stop.load()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) return true;
  }
  return false;
}

}  // namespace

int free_loopback_port() {
  int port = 0;
  ::close(listen_on_loopback(0, &port));
  return port;
}

LoopbackServer::LoopbackServer(Answer answer) : answer_(std::move(answer)) {
  // Bound before the thread starts: port_ is set and clients can connect as soon as the
  // constructor returns.
  listener_ = listen_on_loopback(0, &port_);
  thread_ = std::thread(&LoopbackServer::serve, this);
}

LoopbackServer::~LoopbackServer() {
  stop_.store(true);
  // The listener is closed after the join, since serve() polls it until then.
  thread_.join();
  ::close(listener_);
}

void LoopbackServer::serve() {
  while (readable(listener_, stop_)) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ++connections_;
    // Holds an unfinished line between reads: when "ab", a newline and "cd" arrive together, ab is
    // answered and cd waits for its own newline.
    std::string pending;
    while (readable(client, stop_)) {
      char buffer[256];
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(n));
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        ++lines_;
        const std::string reply = answer_(line);
        if (!reply.empty()) ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
    }
    ::close(client);
  }
}

}  // namespace quenlit::testing
