#pragma once

// What the benchmarks that drive the real window share: a backend with no
// devices, so that the window runs without a stream and the benchmark feeds
// the accumulator itself, and a way to let the event loop run.

#include <QEventLoop>
#include <QTimer>
#include <memory>
#include <vector>

#include "capture/audio_backend.h"

namespace quenlit::bench {

class SilentBackend : public AudioBackend {
 public:
  std::vector<DeviceInfo> devices() override { return {}; }
  DeviceInfo device(int) override { throw StreamError("no device"); }
  std::unique_ptr<AudioStream> open_input(int, int, unsigned long, BlockCallback,
                                          void*) override {
    throw StreamError("no device");
  }
};

// Runs the event loop for `ms` milliseconds.
inline void spin_events(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace quenlit::bench
