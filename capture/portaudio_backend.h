#pragma once

#include <string>

#include "capture/audio_backend.h"

namespace quenlit {

// Keeps PortAudio initialised for its lifetime.
class PortAudioSystem {
 public:
  PortAudioSystem();
  ~PortAudioSystem();
  PortAudioSystem(const PortAudioSystem&) = delete;
  PortAudioSystem& operator=(const PortAudioSystem&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// The audio library's version, "19.6.0"; needs no initialisation. Any thread.
std::string audio_library_version();

// PortAudio streams opened and not yet closed, abandoned ones included.
int live_portaudio_streams();

class PortAudioBackend : public AudioBackend {
 public:
  std::vector<DeviceInfo> devices() override;
  DeviceInfo device(int index) override;
  std::unique_ptr<AudioStream> open_input(int index, int sample_rate,
                                          unsigned long frames_per_buffer,
                                          BlockCallback callback, void* user) override;
};

}  // namespace quenlit
