#pragma once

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

// Opens, restarts and closes the one capture stream.
class CaptureControl {
 public:
  CaptureControl(AudioBackend& backend, SpectrumAccumulator& accumulator)
      : backend_(backend), accumulator_(accumulator) {}
  ~CaptureControl() { close_stream(); }

  struct Outcome {
    std::optional<std::string> readout;  // set once the device query succeeded
    std::optional<std::string> error;    // the library's description of a failure
  };

  // Stops and closes the held stream, then (for a device) queries it, prepares
  // the accumulator and opens and starts a new stream. Blocks delivered while
  // this runs are dropped.
  Outcome restart(std::optional<int> device_index, int fft_len);
  void close_stream();

  bool has_stream() const { return stream_ != nullptr; }
  int fs() const { return fs_; }
  std::optional<double> capture_time() const { return capture_time_; }

 private:
  AudioBackend& backend_;
  SpectrumAccumulator& accumulator_;
  std::unique_ptr<AudioStream> stream_;
  int fs_ = 48000;
  std::optional<double> capture_time_;
};

}  // namespace quenlit
