#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "capture/sound_file.h"

namespace quenlit {

// Sees every block that reaches the frame assembler, on the audio thread;
// `frame_start` when the block begins a frame.
class BlockTap {
 public:
  virtual ~BlockTap() = default;
  virtual void on_block(const float* samples, unsigned long frames, bool frame_start) noexcept = 0;
};

// A fixed-size ring of samples between one pushing and one popping thread;
// neither side waits or allocates.
class SampleRing {
 public:
  // Only while neither side runs; throws std::bad_alloc.
  void resize(std::size_t capacity_pow2);
  void reset() noexcept;
  std::size_t capacity() const { return data_.size(); }
  // All of the block or nothing: false when it does not fit.
  bool push(const float* samples, std::size_t n) noexcept;
  std::size_t pop(float* out, std::size_t max) noexcept;

 private:
  std::vector<float> data_;
  std::atomic<std::size_t> head_{0};  // next to pop
  std::atomic<std::size_t> tail_{0};  // next to push
};

// Records the samples that reach the analysis into a mono file while a
// measurement run is active. The audio thread only copies blocks into a ring,
// from the first block that starts a frame on, so that the file replays as
// the same frames; a writer thread of its own takes them from there, writes
// them, and syncs the file twice a second, so that a kill loses at most the
// last half second. The format is chosen from the first samples
// (record_format). A write that fails ends the recording, not the run.
//
// Errors read "Record: cannot write <path>: <reason>".
//
// start(), stop() and check() on one thread (the GUI's); on_block() on the
// audio thread.
class Recorder : public BlockTap {
 public:
  static constexpr std::size_t kRingSamples = std::size_t{1} << 21;
  static constexpr std::chrono::milliseconds kSyncEvery{500};

  Recorder() = default;
  ~Recorder() override;
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Records into `base_path` plus the format's extension from the next frame
  // start on. The error text when the ring cannot be had.
  Status<> start(const std::string& base_path, int fs, const std::string& start_utc,
                 const std::string& software);
  // Writes what is queued and ends the file; its error text when that failed.
  Status<> stop();
  // The error text, once, after a write failed (the recording has ended).
  Status<> check();
  bool active() const { return running_; }
  // The file's path once its format is chosen; empty before.
  std::string path() const;
  std::int64_t samples_written() const { return written_.load(std::memory_order_relaxed); }

  void on_block(const float* samples, unsigned long frames, bool frame_start) noexcept override;

 private:
  void run_writer();
  void fail(const std::string& reason);

  SampleRing ring_;
  std::atomic<bool> armed_{false};
  std::atomic<bool> started_{false};  // a frame start has come since arming
  std::atomic<bool> overflow_{false};
  std::atomic<int> inside_{0};
  std::atomic<std::int64_t> written_{0};
  // Woken by the audio thread every kWakeSamples, so that a fast source never
  // waits for the writer's next round to be taken.
  static constexpr std::size_t kWakeSamples = std::size_t{1} << 16;
  std::size_t since_wake_ = 0;  // the audio thread's
  std::counting_semaphore<> wake_writer_{0};

  bool running_ = false;
  std::string base_path_, start_utc_, software_;
  int fs_ = 0;
  std::thread writer_;
  mutable std::mutex mutex_;
  bool stop_ = false;
  std::string path_;                   // under mutex_
  std::optional<std::string> error_;   // under mutex_
  bool error_told_ = false;
};

}  // namespace quenlit
