#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace quenlit::testing {

// A TCP listener on 127.0.0.1 (never another interface) that stands in for a
// rigctld that misbehaves. For every line a client sends, `answer` gives what
// to send back (nothing: stay silent and keep the connection). Serves one
// client at a time on a thread of its own, until destroyed. POSIX only.
class LoopbackServer {
 public:
  using Answer = std::function<std::string(const std::string& line)>;
  explicit LoopbackServer(Answer answer);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  std::string endpoint() const { return "127.0.0.1:" + std::to_string(port_); }
  int connections() const { return connections_.load(); }
  int lines() const { return lines_.load(); }

 private:
  void serve();

  Answer answer_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> lines_{0};
  std::thread thread_;
};

// A loopback port that nothing listens on now (bound, read and released).
int free_loopback_port();

}  // namespace quenlit::testing
