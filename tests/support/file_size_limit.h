#pragma once

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

namespace quenlit::testing {

// Holds the process's file size limit at `bytes` while it lives, with SIGXFSZ
// ignored, so that a write past it fails with "File too large" the way a write
// to a full disk fails: the bytes that fit are taken and the rest refused.
// ok() is false where there is no such limit (Windows).
class FileSizeLimit {
 public:
#ifndef _WIN32
  explicit FileSizeLimit(unsigned long long bytes) {
    if (getrlimit(RLIMIT_FSIZE, &saved_) != 0) return;
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_;
    small.rlim_cur = static_cast<rlim_t>(bytes);
    ok_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }
#else
  explicit FileSizeLimit(unsigned long long) {}
#endif
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
#ifndef _WIN32
  rlimit saved_{};
  void (*old_handler_)(int) = SIG_DFL;
#endif
  bool ok_ = false;
};

}  // namespace quenlit::testing
