#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "capture/sound_file.h"

namespace quenlit {

class SpectrumAccumulator;

// Plays one channel of a sound file into the accumulator, in place of a
// capture stream: blocks of 1024 samples from the file's first sample, so
// that the frames are those a live stream of the file would give. Fast, it
// hands on each frame once the worker has room for it, so no frame is ever
// dropped and the machine's speed sets the pace; in real time it keeps to
// the file's rate.
//
// start() and stop() on one thread (the GUI's), with the accumulator prepared
// for the file's rate; the rest from any thread.
class FilePlayer {
 public:
  enum class Speed { kFast, kRealTime };
  static constexpr unsigned long kBlock = 1024;

  explicit FilePlayer(SpectrumAccumulator& target) : target_(target) {}
  ~FilePlayer() { stop(); }
  FilePlayer(const FilePlayer&) = delete;
  FilePlayer& operator=(const FilePlayer&) = delete;

  // Plays `reader` from where it stands (a file just opened: its first sample).
  void start(std::unique_ptr<SoundFileReader> reader, int channel, Speed speed);
  // Returns once no block is delivered any more.
  void stop();
  // Any thread; from the next block on.
  void set_speed(Speed speed) { speed_.store(speed, std::memory_order_relaxed); }

  bool running() const { return thread_.joinable(); }
  // Samples handed on so far.
  std::int64_t position() const { return position_.load(std::memory_order_relaxed); }
  // The samples have run out (or ended early, then error() says why).
  bool ended() const { return ended_.load(std::memory_order_acquire); }
  std::optional<std::string> error() const;

 private:
  void run(int channel);

  SpectrumAccumulator& target_;
  std::unique_ptr<SoundFileReader> reader_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
  std::atomic<Speed> speed_{Speed::kFast};
  std::atomic<std::int64_t> position_{0};
  mutable std::mutex mutex_;
  std::optional<std::string> error_;
};

}  // namespace quenlit
