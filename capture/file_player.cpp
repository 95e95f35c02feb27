#include "capture/file_player.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "capture/frame_assembler.h"
#include "capture/spectrum_accumulator.h"

namespace quenlit {

void FilePlayer::start(std::unique_ptr<SoundFileReader> reader, int channel, Speed speed) {
  stop();
  reader_ = std::move(reader);
  stop_.store(false);
  ended_.store(false);
  position_.store(0);
  {
    std::lock_guard lock(mutex_);
    error_.reset();
  }
  speed_.store(speed);
  thread_ = std::thread(&FilePlayer::run, this, channel);
}

void FilePlayer::stop() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
  reader_.reset();
}

std::optional<std::string> FilePlayer::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void FilePlayer::run(int channel) {
  std::vector<float> block(kBlock);
  const std::size_t frame_len = target_.frame_length();
  const double fs = reader_->info().fs;
  // Room for the frame about to be filled: the worker may hold some, the
  // rest must be free, or the assembler would drop the frame.
  const std::uint64_t pending =
      frame_len > 0 ? static_cast<std::uint64_t>(FrameAssembler::slot_count(frame_len) - 2) : 0;
  using Clock = std::chrono::steady_clock;
  const auto at = [fs](double samples) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(samples / fs));
  };
  Clock::time_point t0;  // when the sample 0 would have come, in real time
  bool paced = false;
  std::int64_t delivered = 0;
  while (!stop_.load(std::memory_order_relaxed)) {
    if (frame_len > 0 && delivered % static_cast<std::int64_t>(frame_len) == 0) {
      while (!stop_.load(std::memory_order_relaxed) &&
             !target_.wait_pending(pending, std::chrono::milliseconds(50))) {
      }
      if (stop_.load(std::memory_order_relaxed)) break;
    }
    const std::size_t n = reader_->read(channel, block.data(), kBlock);
    if (n == 0) break;
    if (speed_.load(std::memory_order_relaxed) == Speed::kRealTime) {
      // Real time from here on, whatever came before.
      if (!paced) t0 = Clock::now() - at(static_cast<double>(delivered));
      paced = true;
      const auto due = t0 + at(static_cast<double>(delivered + static_cast<std::int64_t>(n)));
      // In short steps, so that stop() never waits long.
      while (!stop_.load(std::memory_order_relaxed) && Clock::now() < due) {
        std::this_thread::sleep_until(std::min(due, Clock::now() + std::chrono::milliseconds(20)));
      }
      if (stop_.load(std::memory_order_relaxed)) break;
    } else {
      paced = false;
    }
    target_.on_block(block.data(), n);
    delivered += static_cast<std::int64_t>(n);
    position_.store(delivered, std::memory_order_relaxed);
    if (n < kBlock) break;
  }
  if (stop_.load(std::memory_order_relaxed)) return;
  {
    std::lock_guard lock(mutex_);
    error_ = reader_->error();
  }
  ended_.store(true, std::memory_order_release);
}

}  // namespace quenlit
