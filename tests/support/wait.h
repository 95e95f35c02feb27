#pragma once

#include <chrono>
#include <thread>

namespace quenlit::testing {

// Polls `done` until it holds or `limit` passes; whether it held.
template <class Pred>
bool wait_until(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace quenlit::testing
