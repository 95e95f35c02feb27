#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/audio_backend.h"
#include "capture/spectrum_accumulator.h"

namespace quenlit {

constexpr unsigned long kBlockFrames = 1024;

// The entries of the device list: input devices only, one per name, the
// lowest index winning (the same hardware often appears under several host
// interfaces).
std::vector<DeviceInfo> input_device_entries(const std::vector<DeviceInfo>& all);

// Stands between a stream's callback and the accumulator. Once closed, no
// call reaches the accumulator any more, even from a stream that was
// abandoned while its driver hung and that wakes up later.
class CallbackGate {
 public:
  explicit CallbackGate(SpectrumAccumulator& target) : target_(&target) {}
  static void forward(const float* samples, unsigned long frames, void* gate) noexcept;
  // Returns once no call is inside; a call is short and never waits.
  void close() noexcept;

 private:
  SpectrumAccumulator* target_;
  std::atomic<bool> open_{true};
  std::atomic<int> inside_{0};
};

// Opens, restarts and closes the one capture stream. Every call into the audio
// library runs on a thread of its own with a time limit: a driver that stops
// responding costs at most the limit, its stream is abandoned safely, and the
// next device works at once. GUI thread only.
class CaptureControl {
 public:
  static constexpr std::chrono::milliseconds kDefaultLimit{2000};
  static constexpr const char* kNotResponding = "The device stopped responding";

  CaptureControl(AudioBackend& backend, SpectrumAccumulator& accumulator,
                 std::chrono::milliseconds limit = kDefaultLimit)
      : backend_(backend), accumulator_(accumulator), limit_(limit) {}
  ~CaptureControl() { close_stream(); }

  struct Outcome {
    std::optional<std::string> readout;  // set once the device query succeeded
    std::optional<std::string> error;    // the library's description of a failure
  };

  // Stops and closes the held stream, then (for a device) queries it, prepares
  // the accumulator and opens and starts a new stream. Blocks delivered while
  // this runs are dropped.
  Outcome restart(std::optional<int> device_index, int fft_len);
  // False when the stream did not stop in time and was abandoned.
  bool close_stream();

  bool has_stream() const { return stream_ != nullptr; }
  int fs() const { return fs_; }
  std::optional<double> capture_time() const { return capture_time_; }
  // Streams left behind because their driver hung.
  int abandoned_streams() const { return abandoned_; }

 private:
  AudioBackend& backend_;
  SpectrumAccumulator& accumulator_;
  std::chrono::milliseconds limit_;
  std::unique_ptr<AudioStream> stream_;
  std::shared_ptr<CallbackGate> gate_;
  int fs_ = 48000;
  std::optional<double> capture_time_;
  int abandoned_ = 0;
};

}  // namespace quenlit
