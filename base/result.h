#pragma once

#include <string>
#include <utility>
#include <variant>

namespace quenlit {

// What every layer returns where a call can fail: the value, or what went
// wrong. The lower layers put a plain value or an enum in `E`; the window
// turns it into words. Any thread.
template <typename T, typename E = std::string>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  static Result failure(E error) { return Result(std::in_place_index<1>, std::move(error)); }

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const T& operator*() const& { return value(); }
  const T* operator->() const { return &value(); }
  const E& error() const { return std::get<1>(state_); }
  // The value, or `fallback` where the call failed.
  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  template <std::size_t I, typename V>
  Result(std::in_place_index_t<I> i, V&& v) : state_(i, std::forward<V>(v)) {}
  std::variant<T, E> state_;
};

// A call that returns nothing but can fail.
struct Done {
  bool operator==(const Done&) const = default;
};
template <typename E = std::string>
using Status = Result<Done, E>;

}  // namespace quenlit
