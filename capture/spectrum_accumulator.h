#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "capture/frame_transform.h"

namespace quenlit {

// The mean of the buffered spectra in dB, with what it belongs to. Published
// whole, so a reader never pairs levels with the wrong frame length or rate.
struct DisplaySpectrum {
  int fs = 0;
  int fft_len = 0;
  std::size_t count = 0;      // spectra averaged
  std::uint64_t serial = 0;   // grows with every publication
  std::vector<double> db;     // fft_len/2+1 levels, 20*log10(mean + 1e-12)
  std::vector<std::uint32_t> maxima;  // strict local maxima of db, ascending
  // Whatever the publish hook made of this mean on the worker thread.
  std::shared_ptr<const void> prepared;
};

// Runs on the worker for every published mean, so that a display can prepare
// its own form of the data away from its thread.
using PublishHook = std::function<std::shared_ptr<const void>(const DisplaySpectrum&)>;

// The bin-wise sum of the buffered spectra, for their mean in O(bins). Beside
// it, how many of them are non-zero in each bin: where none is, the sum is
// exactly zero, so silence after a tone returns to the exact floor instead of
// leaving rounding residues that would show as peaks just above it.
class RunningSum {
 public:
  void assign(std::size_t bins);
  void clear();
  void add(const double* spectrum);
  void remove(const double* spectrum);
  std::size_t size() const { return sum_.size(); }
  const double* data() const { return sum_.data(); }

 private:
  std::vector<double> sum_;
  std::vector<std::uint8_t> nonzero_;  // at most 100 spectra are buffered
};

// Gathers captured blocks into consecutive, non-overlapping frames, turns each
// frame into a magnitude spectrum on a worker thread, and keeps the latest
// spectra with a running sum for their mean.
//
// The audio callback only copies samples into frame storage prepared before the
// stream starts and hands full frames to the worker through a lock-free queue:
// it never allocates, locks or transforms. When the worker falls behind, whole
// frames are dropped and counted.
class SpectrumAccumulator {
 public:
  static constexpr int kMaxAverage = 100;

  SpectrumAccumulator();
  ~SpectrumAccumulator();
  SpectrumAccumulator(const SpectrumAccumulator&) = delete;
  SpectrumAccumulator& operator=(const SpectrumAccumulator&) = delete;

  // GUI thread, while no stream delivers. clear() drops every gathered sample
  // and buffered spectrum; prepare() also sizes frame storage and the transform
  // for a new frame length and rate. Both wait for a frame in progress.
  void clear();
  void prepare(int fft_len, int fs);

  void set_updating(bool on) { updating_.store(on, std::memory_order_release); }
  bool updating() const { return updating_.load(std::memory_order_acquire); }

  // Set before the first stream starts.
  void set_publish_hook(PublishHook hook);

  // Takes objects whose release frees megabytes (an old mean, old plot
  // points), so that the worker unmaps them rather than the GUI thread.
  void dispose(std::shared_ptr<const void> garbage);

  // The copy of the "Avg:" value that the worker trims against.
  void set_average_count(int a);
  int average_count() const { return average_.load(std::memory_order_relaxed); }

  // Audio thread: one delivered block of mono samples.
  void on_block(const float* samples, unsigned long frames) noexcept;
  static void block_callback(const float* samples, unsigned long frames, void* self) {
    static_cast<SpectrumAccumulator*>(self)->on_block(samples, frames);
  }

  int frame_length() const { return frame_len_; }
  std::int64_t samples_collected() const {
    return samples_collected_.load(std::memory_order_relaxed);
  }
  std::size_t buffered() const;
  std::uint64_t dropped_frames() const { return dropped_.load(std::memory_order_relaxed); }
  // The current mean in dB, or nothing while no spectrum is buffered.
  std::shared_ptr<const DisplaySpectrum> latest() const;

  // Blocks until every frame handed to the worker so far has been processed.
  void wait_idle();
  // Copies of the buffered spectra, oldest first.
  std::vector<std::vector<double>> spectra() const;

 private:
  // Single-producer single-consumer ring of slot numbers.
  class SlotQueue {
   public:
    void reset() {
      head_.store(0, std::memory_order_relaxed);
      tail_.store(0, std::memory_order_relaxed);
    }
    bool push(int slot) noexcept;
    bool pop(int& slot) noexcept;

   private:
    static constexpr unsigned kCapacity = 8;
    int items_[kCapacity] = {};
    std::atomic<unsigned> head_{0};  // next to pop
    std::atomic<unsigned> tail_{0};  // next to push
  };

  // One filling, the others queued or in the transform. Long frames take
  // seconds to gather and milliseconds to transform, so two suffice there.
  static constexpr int kMaxSlots = 4;
  static int slot_count(int fft_len) { return fft_len >= (1 << 20) ? 2 : kMaxSlots; }

  void run_worker();
  void process(int slot);
  void trim_to_average();
  void recompute_sum();
  void publish_mean();
  void clear_locked();
  void reset_frames();

  // Shared flags.
  std::atomic<bool> updating_{false};
  std::atomic<int> average_{10};
  std::atomic<std::int64_t> samples_collected_{0};
  std::atomic<std::uint64_t> dropped_{0};

  // Frame storage and the callback's own state; resized only while no stream runs.
  int frame_len_ = 0;
  int fs_ = 0;
  std::vector<float> slots_[kMaxSlots];
  int slots_in_use_ = 0;
  SlotQueue free_;   // worker -> callback
  SlotQueue ready_;  // callback -> worker, in capture order
  int filling_ = -1;
  std::size_t fill_ = 0;
  bool dropping_ = false;

  // Worker. worker_mutex_ is held while a frame is processed, so clear() and
  // prepare() never see a half-done frame.
  std::mutex worker_mutex_;
  std::condition_variable idle_cv_;
  std::counting_semaphore<> wake_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> trim_requested_{false};
  std::atomic<std::uint64_t> handed_{0};
  std::uint64_t processed_ = 0;  // under worker_mutex_
  std::unique_ptr<FrameTransform> transform_;
  RunningSum sum_;  // worker only
  int removals_since_recompute_ = 0;
  std::uint64_t serial_ = 0;
  PublishHook hook_;

  // The buffered spectra; the lock is held for list operations only.
  mutable std::mutex buffer_mutex_;
  std::deque<std::vector<double>> buffer_;

  std::mutex garbage_mutex_;
  std::vector<std::shared_ptr<const void>> garbage_;

  mutable std::mutex latest_mutex_;
  std::shared_ptr<const DisplaySpectrum> latest_;

  std::thread worker_;
};

}  // namespace quenlit
