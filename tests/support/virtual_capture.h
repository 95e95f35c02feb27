#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quenlit::testing {

// A capture device that the real PortAudio lists, for tests that go through
// the whole audio path. It gives the process a temporary HOME and
// XDG_CONFIG_HOME (so neither the machine's ALSA configuration nor its
// settings file is read or written), defines the ALSA capture PCM
// device_name() in $HOME/.asoundrc, and feeds it `period` over and over,
// without end, through a named pipe.
//
// Construct it before PortAudio is initialised and before anything reads
// settings (QApplication included), destroy it after PortAudio is terminated,
// and use one per process: ALSA reads its configuration once.
//
// The device is not paced: it delivers as fast as the stream reads. ALSA reads
// it in the stream's blocks, 1024 samples for the program's streams; with a
// period of 1024 samples (or a divisor of 1024) every block, in every stream,
// then starts at the period's first sample.
//
// With `with_silent_device`, a second PCM, silent_device_name(), reads a pipe
// that stays open but is never written: a device that stops delivering without
// reporting an error, whose reads block until release_silent_device().
class VirtualCapture {
 public:
  explicit VirtualCapture(std::vector<float> period, bool with_silent_device = false);
  ~VirtualCapture();
  VirtualCapture(const VirtualCapture&) = delete;
  VirtualCapture& operator=(const VirtualCapture&) = delete;

  // The PCM name, which is also the device name PortAudio reports.
  const std::string& device_name() const { return name_; }
  const std::string& silent_device_name() const { return silent_name_; }
  // Ends the silent device's blocked reads (they see end-of-file).
  void release_silent_device();

 private:
  void run_writer();
  void release();  // closes, restores and removes what the constructor set up

  std::string name_ = "quenlit_test";
  std::string silent_name_ = "quenlit_silent";
  int silent_fd_ = -1;
  std::filesystem::path root_;
  std::filesystem::path fifo_;
  std::vector<char> bytes_;  // whole periods, written round and round
  int fifo_fd_ = -1;
  int wake_fds_[2] = {-1, -1};  // written to by the destructor to end the writer
  std::atomic<bool> stopping_{false};
  std::thread writer_;

  struct SavedEnv {
    const char* name;
    std::optional<std::string> value;
  };
  std::vector<SavedEnv> saved_env_;
};

}  // namespace quenlit::testing
