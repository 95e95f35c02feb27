/*
 * Records live samples to a sound file without making the audio thread wait for the disk.
 * on_block() copies blocks into ring_, and run_writer(), on a thread of its own, empties the ring
 * into the file. armed_ and inside_ keep the audio thread out of the ring while start() and stop()
 * change the shared state. Call those two from one thread, because they use writer_ without a
 * lock.
 */
#include "capture/recorder.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

namespace quenlit {

// The capacity must be a power of two, since push() and pop() use cap - 1 as a mask to find
// positions.
void SampleRing::resize(std::size_t capacity_pow2) {
  data_.assign(capacity_pow2, 0.0f);
  reset();
}

void SampleRing::reset() noexcept {
  head_.store(0, std::memory_order_relaxed);
  tail_.store(0, std::memory_order_relaxed);
}

// All or nothing: a block that does not fit is refused whole. head_ and tail_ count on past the
// capacity; with cap 8, tail 6 and n 4, two samples go to 6 and 7, two to 0 and 1, and tail
// becomes 10.
bool SampleRing::push(const float* samples, std::size_t n) noexcept {
  const std::size_t cap = data_.size();
  const std::size_t tail = tail_.load(std::memory_order_relaxed);
  if (cap == 0 || cap - (tail - head_.load(std::memory_order_acquire)) < n) return false;
  const std::size_t at = tail & (cap - 1);
  const std::size_t first = std::min(n, cap - at);
  std::memcpy(data_.data() + at, samples, first * sizeof(float));
  std::memcpy(data_.data(), samples + first, (n - first) * sizeof(float));
  // Released after the copies, so that pop() cannot see the new tail before the samples.
  tail_.store(tail + n, std::memory_order_release);
  return true;
}

std::size_t SampleRing::pop(float* out, std::size_t max) noexcept {
  const std::size_t cap = data_.size();
  const std::size_t head = head_.load(std::memory_order_relaxed);
  const std::size_t n = std::min(max, tail_.load(std::memory_order_acquire) - head);
  if (n == 0) return 0;
  const std::size_t at = head & (cap - 1);
  const std::size_t first = std::min(n, cap - at);
  std::memcpy(out, data_.data() + at, first * sizeof(float));
  std::memcpy(out + first, data_.data(), (n - first) * sizeof(float));
  head_.store(head + n, std::memory_order_release);
  return n;
}

Recorder::~Recorder() { (void)stop(); }

Status<> Recorder::start(const std::string& base_path, int fs, const std::string& start_utc,
                         const std::string& software) {
  (void)stop();
  try {
    if (ring_.capacity() != kRingSamples) ring_.resize(kRingSamples);
  } catch (const std::bad_alloc&) {
    return Status<>::failure("Record: cannot write " + base_path + ": out of memory");
  }
  ring_.reset();
  base_path_ = base_path;
  fs_ = fs;
  start_utc_ = start_utc;
  software_ = software;
  {
    std::lock_guard lock(mutex_);
    path_.clear();
    error_.reset();
    error_told_ = false;
    stop_ = false;
  }
  written_.store(0);
  overflow_.store(false);
  started_.store(false);
  since_wake_ = 0;
  while (wake_writer_.try_acquire()) {
  }
  running_ = true;
  writer_ = std::thread(&Recorder::run_writer, this);
  armed_.store(true);  // the ring is ready before the audio thread may see this
  return Done{};
}

void Recorder::on_block(const float* samples, unsigned long frames, bool frame_start) noexcept {
  // Announce first, then look: stop() either sees this call inside or this
  // call sees the recorder disarmed.
  inside_.fetch_add(1);
  if (armed_.load()) {
    // Blocks before the first frame start are ignored, so the recording begins on a frame
    // boundary.
    if (frame_start) started_.store(true, std::memory_order_relaxed);
    if (started_.load(std::memory_order_relaxed)) {
      if (!ring_.push(samples, frames)) overflow_.store(true, std::memory_order_relaxed);
      since_wake_ += frames;
      if (since_wake_ >= kWakeSamples) {
        since_wake_ = 0;
        wake_writer_.release();
      }
    }
  }
  inside_.fetch_sub(1);
}

Status<> Recorder::stop() {
  if (!running_) return Done{};
  // The order matters: disarm, wait for a call still inside, and only then set stop_, so that no
  // sample is pushed after the writer has been told to finish.
  armed_.store(false);
  while (inside_.load() != 0) std::this_thread::yield();
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_writer_.release();
  writer_.join();
  running_ = false;
  return check();
}

// Gives an error once per recording; later calls return Done.
Status<> Recorder::check() {
  std::lock_guard lock(mutex_);
  if (!error_ || error_told_) return Done{};
  error_told_ = true;
  return Status<>::failure(*error_);
}

std::string Recorder::path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

// The first reason is kept. Disarming ends the pushes, while the writer thread runs on until
// stop(). Takes mutex_, so call it without the lock.
void Recorder::fail(const std::string& reason) {
  armed_.store(false);
  std::lock_guard lock(mutex_);
  if (error_) return;
  const std::string path = path_.empty() ? base_path_ : path_;
  error_ = "Record: cannot write " + path + ": " + reason;
}

void Recorder::run_writer() {
  std::vector<float> chunk(std::size_t{1} << 16);
  std::unique_ptr<SoundFileWriter> file;
  auto last_sync = std::chrono::steady_clock::now();
  bool failed = false;
  for (;;) {
    // Read before the ring is drained: no push follows stop_, so the pass that sees it can take
    // all that is left.
    bool stopping = false;
    (void)wake_writer_.try_acquire_for(std::chrono::milliseconds(100));
    {
      std::lock_guard lock(mutex_);
      stopping = stop_;
    }
    while (!failed) {
      const std::size_t n = ring_.pop(chunk.data(), chunk.size());
      if (n == 0) break;
      // Made with the first samples, as the format is chosen from them; without samples there is
      // no file and path() stays empty.
      if (!file) {
        const RecordFormat format = record_format(chunk.data(), n);
        const std::string path = base_path_ + record_extension(format);
        {
          std::lock_guard lock(mutex_);
          path_ = path;
        }
        auto made = SoundFileWriter::create(path, fs_, format, start_utc_, software_);
        if (!made) {
          fail(made.error());
          failed = true;
          break;
        }
        file = std::move(made).value();
      }
      if (auto done = file->write(chunk.data(), n); !done) {
        fail(done.error());
        failed = true;
        break;
      }
      written_.store(file->frames(), std::memory_order_relaxed);
    }
    if (!failed && overflow_.load(std::memory_order_relaxed)) {
      fail("the disk did not keep up with the samples");
      failed = true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (file && !failed && (stopping || now - last_sync >= kSyncEvery)) {
      if (auto done = file->sync(); !done) {
        fail(done.error());
        failed = true;
      }
      last_sync = now;
    }
    if (stopping) break;
  }
  if (file) {
    // The file is closed after a failure as well, but then the earlier error is the one reported.
    if (auto done = file->close(); !done && !failed) fail(done.error());
  }
}

}  // namespace quenlit
