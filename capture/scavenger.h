#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace quenlit {

// Holds objects whose release frees megabytes (an old mean, old plot points)
// until another thread frees them: unmapping tens of megabytes would cost the
// GUI thread a millisecond or more. Any thread may dispose; one thread frees.
class Scavenger {
 public:
  void dispose(std::shared_ptr<const void> garbage) noexcept;
  void free_all() noexcept;

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<const void>> garbage_;
};

}  // namespace quenlit
