/*
 * Wraps PortAudio's device queries and streams, turning its error codes into StreamError.
 * open_input() builds a PortAudioStream, whose CallbackTarget PortAudio hands to forward_block()
 * with each block; from there the samples go on to the caller's callback. A count of living stream
 * objects decides whether PortAudioSystem may terminate the library at the end. PortAudio has to
 * be initialised before devices are queried or opened.
 */
#include "capture/portaudio_backend.h"

#include <portaudio.h>

#include <atomic>

namespace quenlit {

namespace {

std::string error_text(PaError err) {
  std::string text = Pa_GetErrorText(err);
  // The general text for this code says little, so the host API's own message is added when there
  // is one.
  if (err == paUnanticipatedHostError) {
    const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
    if (host && host->errorText && *host->errorText) text += std::string(": ") + host->errorText;
  }
  return text;
}

void check(PaError err) {
  if (err != paNoError) throw StreamError(error_text(err));
}

// Streams not yet closed. One whose driver hung is never closed, and then
// PortAudio must not be terminated under it.
std::atomic<int> g_live_streams{0};

struct CallbackTarget {
  BlockCallback callback;
  void* user;
};

int forward_block(const void* input, void*, unsigned long frames,
                  const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
  auto* target = static_cast<CallbackTarget*>(user);
  // Without input samples the block is dropped, but the stream keeps running.
  if (input) target->callback(static_cast<const float*>(input), frames, target->user);
  return paContinue;
}

class PortAudioStream : public AudioStream {
 public:
  // Counted before Pa_OpenStream is called, so a driver that hangs while opening counts too.
  explicit PortAudioStream(CallbackTarget target) : target_(target) { ++g_live_streams; }
  ~PortAudioStream() override {
    close();
    // Reached only once close() has returned: a hang there keeps the stream counted.
    --g_live_streams;
  }

  PaStream** handle() { return &stream_; }
  CallbackTarget* target() { return &target_; }

  void start() override { check(Pa_StartStream(stream_)); }
  void stop() override {
    if (stream_) Pa_StopStream(stream_);
  }
  void close() override {
    if (stream_) {
      Pa_CloseStream(stream_);
      // A second close, such as the destructor's after an explicit one, then does nothing.
      stream_ = nullptr;
    }
  }

 private:
  CallbackTarget target_;
  PaStream* stream_ = nullptr;
};

}  // namespace

std::string audio_library_version() {
  const PaVersionInfo* v = Pa_GetVersionInfo();
  return std::to_string(v->versionMajor) + "." + std::to_string(v->versionMinor) + "." +
         std::to_string(v->versionSubMinor);
}

int live_portaudio_streams() { return g_live_streams.load(); }

// The outcome is kept because Pa_Terminate() may only follow a successful Pa_Initialize().
PortAudioSystem::PortAudioSystem() : ok_(Pa_Initialize() == paNoError) {}

PortAudioSystem::~PortAudioSystem() {
  // Terminating would close a hung stream from this thread and hang here too.
  if (ok_ && g_live_streams.load() == 0) Pa_Terminate();
}

std::vector<DeviceInfo> PortAudioBackend::devices() {
  std::vector<DeviceInfo> list;
  const int count = Pa_GetDeviceCount();  // negative when PortAudio is not usable
  for (int i = 0; i < count; ++i) {
    if (const PaDeviceInfo* info = Pa_GetDeviceInfo(i)) {
      list.push_back({i, info->name ? info->name : "", info->maxInputChannels,
                      info->defaultSampleRate});
    }
  }
  return list;
}

DeviceInfo PortAudioBackend::device(int index) {
  const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
  if (!info) throw StreamError(Pa_GetErrorText(paInvalidDevice));
  return {index, info->name ? info->name : "", info->maxInputChannels, info->defaultSampleRate};
}

std::unique_ptr<AudioStream> PortAudioBackend::open_input(int index, int sample_rate,
                                                         unsigned long frames_per_buffer,
                                                         BlockCallback callback, void* user) {
  const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
  if (!info) throw StreamError(Pa_GetErrorText(paInvalidDevice));
  PaStreamParameters in{};
  in.device = index;
  in.channelCount = 1;
  in.sampleFormat = paFloat32;
  // Long frames gain nothing from low latency; the larger buffer rides out GUI stalls.
  in.suggestedLatency = info->defaultHighInputLatency;
  // On the heap, so that the target address given to PortAudio stays valid when the pointer is
  // moved to the caller. If opening fails, check() throws and the object is destroyed, which takes
  // it off the count again.
  auto stream = std::make_unique<PortAudioStream>(CallbackTarget{callback, user});
  check(Pa_OpenStream(stream->handle(), &in, nullptr, sample_rate, frames_per_buffer, paClipOff,
                      &forward_block, stream->target()));
  return stream;
}

}  // namespace quenlit
