#include "capture/scavenger.h"

namespace quenlit {

void Scavenger::dispose(std::shared_ptr<const void> garbage) noexcept {
  if (!garbage) return;
  std::lock_guard lock(mutex_);
  try {
    garbage_.push_back(std::move(garbage));
  } catch (...) {
    // Out of memory for the list: the caller's thread frees it after all.
  }
}

void Scavenger::free_all() noexcept {
  std::vector<std::shared_ptr<const void>> garbage;
  {
    std::lock_guard lock(mutex_);
    garbage.swap(garbage_);
  }
}

}  // namespace quenlit
