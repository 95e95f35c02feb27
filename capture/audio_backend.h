#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quenlit {

// A failure of the audio library; what() is the library's own description.
class StreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DeviceInfo {
  int index = -1;
  std::string name;
  int max_input_channels = 0;
  double default_sample_rate = 0.0;
};

// Called on the audio thread with one block of mono float samples.
using BlockCallback = void (*)(const float* samples, unsigned long frames, void* user);

class AudioStream {
 public:
  virtual ~AudioStream() = default;
  virtual void start() = 0;  // throws StreamError
  // Once stop() returns no callback runs any more. Errors are ignored: the
  // stream may never have started.
  virtual void stop() = 0;
  virtual void close() = 0;
};

// The few things the program needs of the audio library, so the device and
// restart logic can be tested against a scripted backend.
class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual std::vector<DeviceInfo> devices() = 0;
  virtual DeviceInfo device(int index) = 0;  // throws StreamError
  // A mono input stream; throws StreamError.
  virtual std::unique_ptr<AudioStream> open_input(int index, int sample_rate,
                                                  unsigned long frames_per_buffer,
                                                  BlockCallback callback, void* user) = 0;
};

}  // namespace quenlit
