#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "capture/averager.h"
#include "capture/frame_assembler.h"
#include "capture/scavenger.h"
#include "dsp/frame_transform.h"

namespace quenlit {

class BlockTap;

// The capture pipeline: the audio callback feeds a frame assembler; one worker
// thread transforms each full frame into the averager and publishes the new
// mean in dB; it also frees what the display disposes of.
//
// The audio callback never allocates, locks or transforms. When the worker
// falls behind, whole frames are dropped and counted. When memory runs out,
// the buffer keeps the spectra it holds and takes no new one until memory can
// be had again; the mean goes on over what it holds.
class SpectrumAccumulator {
 public:
  static constexpr int kMaxAverage = 100;

  // Worker thread, with every new mean before latest() returns it: a display
  // prepares its own form of the data there, away from its thread.
  using PublishListener = std::function<void(const std::shared_ptr<const DisplaySpectrum>&)>;

  SpectrumAccumulator();
  ~SpectrumAccumulator();
  SpectrumAccumulator(const SpectrumAccumulator&) = delete;
  SpectrumAccumulator& operator=(const SpectrumAccumulator&) = delete;

  // GUI thread, while no stream delivers. clear() drops every gathered sample
  // and buffered spectrum; prepare() also sizes frame storage and the transform
  // for a new frame length and rate (throws std::bad_alloc, leaving nothing
  // prepared). Both wait for a frame in progress.
  void clear();
  void prepare(int fft_len, int fs);

  void set_updating(bool on) { updating_.store(on, std::memory_order_release); }
  bool updating() const { return updating_.load(std::memory_order_acquire); }

  // Waits for a publication in progress, so that after this returns an
  // earlier listener is never called again.
  void set_publish_listener(PublishListener listener);

  // Any thread: freed on the worker.
  void dispose(std::shared_ptr<const void> garbage);

  // Any thread: the bins around which each frame from now on keeps its
  // complex values (the exact estimator's listed peaks); empty keeps none.
  void set_watch(std::vector<std::uint32_t> centres);

  // The copy of the "Avg:" value that the worker trims against.
  void set_average_count(int a);
  int average_count() const { return average_.load(std::memory_order_relaxed); }

  // Sees every accepted block before the frame assembler does (a recorder).
  // Set while no stream delivers; the tap must outlive every stream after.
  void set_block_tap(BlockTap* tap) { tap_.store(tap, std::memory_order_release); }

  // Any thread but the worker: waits at most `limit` until no more than
  // `pending` frames handed to the worker are still unprocessed; true then.
  // A source that is not real time (a file) paces itself with it, so that no
  // frame is dropped.
  bool wait_pending(std::uint64_t pending, std::chrono::milliseconds limit);
  std::size_t frame_length() const { return frames_.frame_length(); }

  // Audio thread: one delivered block of mono samples.
  void on_block(const float* samples, unsigned long frames) noexcept;
  static void block_callback(const float* samples, unsigned long frames, void* self) {
    static_cast<SpectrumAccumulator*>(self)->on_block(samples, frames);
  }

  std::int64_t samples_collected() const { return frames_.samples_collected(); }
  std::size_t buffered() const { return buffered_.load(std::memory_order_acquire); }
  // The last frame found no memory for its spectrum.
  bool memory_full() const { return memory_full_.load(std::memory_order_relaxed); }
  std::uint64_t dropped_frames() const {
    return frames_.skipped_frames() + rejected_.load(std::memory_order_relaxed);
  }
  // The current mean in dB, or nothing while no spectrum is buffered.
  std::shared_ptr<const DisplaySpectrum> latest() const;

  // Blocks until every frame handed to the worker so far has been processed.
  void wait_idle();
  // Copies of the buffered spectra, oldest first.
  std::vector<std::vector<double>> spectra() const;

 private:
  void run_worker();
  void publish_mean();
  void clear_locked();
  void set_latest(std::shared_ptr<const DisplaySpectrum> mean);

  std::atomic<bool> updating_{false};
  std::atomic<BlockTap*> tap_{nullptr};
  std::atomic<int> average_{10};
  std::atomic<std::size_t> buffered_{0};
  std::atomic<bool> memory_full_{false};
  std::atomic<std::uint64_t> rejected_{0};  // frames with a non-finite sample

  // Resized only while no stream runs.
  FrameAssembler frames_;
  int fs_ = 0;

  // Held by the worker while it works, so clear() and prepare() never see a
  // half-done frame.
  mutable std::mutex worker_mutex_;
  std::condition_variable idle_cv_;
  std::counting_semaphore<> wake_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> trim_requested_{false};
  std::atomic<std::uint64_t> handed_{0};
  std::uint64_t processed_ = 0;
  std::unique_ptr<FrameTransform> transform_;
  Averager averager_;
  FrameBins frame_bins_;  // the worker's storage for one frame's windows
  std::uint64_t serial_ = 0;
  std::uint64_t taken_ = 0;  // frames taken since the last clear
  PublishListener listener_;
  Scavenger scavenger_;

  mutable std::mutex watch_mutex_;
  std::shared_ptr<const std::vector<std::uint32_t>> watch_;

  mutable std::mutex latest_mutex_;
  std::shared_ptr<const DisplaySpectrum> latest_;

  std::thread worker_;
};

}  // namespace quenlit
