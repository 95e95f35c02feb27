#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace quenlit {

// Runs `fn` on a thread of its own and waits for it at most `limit`, so that a
// driver that blocks can hang that thread but never the caller. Returns the
// result, or nothing when the call did not return in time: it is then left
// running, and its thread owns whatever `fn` holds (it must own everything it
// touches, never refer to the caller's locals). An exception of `fn` reaches
// the caller. Where no thread can be started, `fn` runs on the caller's thread.
template <class F>
auto call_within(std::chrono::milliseconds limit, F fn)
    -> std::optional<std::conditional_t<std::is_void_v<std::invoke_result_t<F&>>, bool,
                                        std::invoke_result_t<F&>>> {
  using R = std::invoke_result_t<F&>;
  using Value = std::conditional_t<std::is_void_v<R>, bool, R>;
  struct State {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    std::optional<F> fn;
    std::optional<Value> value;
    std::exception_ptr error;

    void run() {
      std::optional<Value> result;
      std::exception_ptr failure;
      try {
        if constexpr (std::is_void_v<R>) {
          (*fn)();
          result = true;
        } else {
          result.emplace((*fn)());
        }
      } catch (...) {
        failure = std::current_exception();
      }
      // Whatever fn held goes on this thread, before the caller hears of it.
      fn.reset();
      std::lock_guard lock(mutex);
      value = std::move(result);
      error = failure;
      done = true;
      done_cv.notify_all();
    }
  };
  auto state = std::make_shared<State>();
  state->fn.emplace(std::move(fn));
  std::thread thread;
  try {
    thread = std::thread([state] { state->run(); });
  } catch (const std::system_error&) {
    // No thread to be had (out of memory or threads): do it here, unbounded.
    state->run();
  }
  {
    std::unique_lock lock(state->mutex);
    if (!state->done_cv.wait_for(lock, limit, [&] { return state->done; })) {
      thread.detach();
      return std::nullopt;
    }
  }
  if (thread.joinable()) thread.join();
  if (state->error) std::rethrow_exception(state->error);
  return std::move(state->value);
}

}  // namespace quenlit
