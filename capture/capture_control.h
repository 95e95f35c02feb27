#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "capture/audio_backend.h"
#include "capture/silence_watch.h"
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
  // Blocks delivered through it, open or closed.
  std::uint64_t blocks() const { return blocks_.load(std::memory_order_relaxed); }

 private:
  SpectrumAccumulator* target_;
  std::atomic<bool> open_{true};
  std::atomic<int> inside_{0};
  std::atomic<std::uint64_t> blocks_{0};
};

// The frame length and rate of the stream a restart set up.
struct StreamFormat {
  int fft_len = 0;
  int fs = 0;
  bool operator==(const StreamFormat&) const = default;
};

// Why a restart left no stream running.
enum class StreamFault {
  kNotResponding,  // a call into the audio library did not return in time
  kInvalidRate,    // the device reports no usable sample rate
  kNoMemory,       // no room for the buffers of this frame length
  kLibrary,        // the audio library failed: see `library_text`
};
struct RestartError {
  StreamFault fault = StreamFault::kLibrary;
  std::string library_text;            // kLibrary: the library's own description
  std::optional<StreamFormat> format;  // set once the device query succeeded
};
// A restart's outcome: the new stream's format (nothing without a device), or
// why it failed.
using RestartResult = Result<std::optional<StreamFormat>, RestartError>;

// Opens, restarts and closes the one capture stream. Every call into the audio
// library runs on a thread of its own with a time limit: a driver that stops
// responding costs at most the limit, its stream is abandoned safely, and the
// next device works at once. A device whose stream is still stuck in its
// driver is not opened again until that stream's call returns: each attempt
// would leave one more hung thread and its descriptors behind, and cost the
// limit each time. GUI thread only.
class CaptureControl {
 public:
  static constexpr std::chrono::milliseconds kDefaultLimit{2000};
  // How long a started stream may deliver no block before it counts as silent.
  static constexpr std::chrono::milliseconds kDefaultSilence{3000};

  CaptureControl(AudioBackend& backend, SpectrumAccumulator& accumulator,
                 std::chrono::milliseconds limit = kDefaultLimit,
                 std::chrono::milliseconds silence = kDefaultSilence)
      : backend_(backend), accumulator_(accumulator), limit_(limit), watch_(silence) {}
  ~CaptureControl() { close_stream(); }

  // Stops and closes the held stream, then (for a device) queries it, prepares
  // the accumulator and opens and starts a new stream. Blocks delivered while
  // this runs are dropped. A device still stuck in its driver is not opened:
  // the outcome then says StreamFault::kNotResponding at once.
  RestartResult restart(std::optional<int> device_index, int fft_len);
  // Until the next restart: the held stream's blocks are dropped and the
  // buffers emptied, so that a restart that waits (the frame length still
  // changing) never leaves the old stream's spectra on show. Calls no driver.
  void hold();
  // False when the stream did not stop in time and was abandoned.
  bool close_stream();
  // True while the stream that the last restart started has delivered no
  // block for the silence limit (from its start or from its last block).
  bool silent(std::chrono::steady_clock::time_point now);

  bool has_stream() const { return stream_ != nullptr; }
  int fs() const { return fs_; }
  std::optional<double> capture_time() const { return capture_time_; }
  // Streams left behind because their driver hung.
  int abandoned_streams() const { return abandoned_; }
  // A call of an abandoned stream of this device has not returned yet.
  bool stuck(int device_index);

 private:
  // Marks a device busy in its driver for as long as a call holds it.
  using Busy = std::shared_ptr<const int>;
  void left_stuck(const Busy& busy);

  AudioBackend& backend_;
  SpectrumAccumulator& accumulator_;
  std::chrono::milliseconds limit_;
  std::unique_ptr<AudioStream> stream_;
  int stream_device_ = -1;
  std::shared_ptr<CallbackGate> gate_;
  SilenceWatch watch_;
  // Per device, the call of its abandoned stream: expired once it returned.
  std::map<int, std::weak_ptr<const int>> stuck_;
  int fs_ = 48000;
  std::optional<double> capture_time_;
  int abandoned_ = 0;
};

}  // namespace quenlit
