#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "capture/audio_backend.h"

namespace quenlit::testing {

// A scripted audio library: a fixed device list, failures on demand, and
// streams that deliver generated blocks from their own thread as fast as the
// consumer takes them (or a fixed number of blocks).
class FakeBackend : public AudioBackend {
 public:
  // Fills `block` (1024 samples) with the samples starting at `position`.
  using Source = std::function<void(std::int64_t position, float* block, unsigned long frames)>;

  std::vector<DeviceInfo> device_list;
  std::string fail_query, fail_open, fail_start;  // non-empty: that step throws this text
  Source source = [](std::int64_t, float* b, unsigned long n) {
    std::fill(b, b + n, 0.0f);
  };
  long block_limit = -1;  // blocks per stream; -1 delivers until stopped
  // Devices whose streams open and start but never deliver a block.
  std::set<int> silent_devices;
  // A driver that stops answering: stop() blocks, and the stream goes on
  // calling back, until this is cleared.
  std::atomic<bool> stop_hangs{false};
  std::atomic<bool> open_hangs{false};  // open_input() blocks until cleared

  std::vector<DeviceInfo> devices() override { return device_list; }
  DeviceInfo device(int index) override;
  std::unique_ptr<AudioStream> open_input(int index, int sample_rate,
                                          unsigned long frames_per_buffer, BlockCallback callback,
                                          void* user) override;

  // What the program did, for the tests to check.
  int opened = 0, started = 0, closed = 0;
  int open_streams = 0;  // opened and not yet closed
  int max_open_streams = 0;
  int last_rate = 0;
  int last_device = -1;
  std::atomic<long> delivered{0};
  std::atomic<int> destroyed{0};  // stream objects gone, whichever thread they went on
};

}  // namespace quenlit::testing
