/*
 * A stream's own thread plays the audio driver: it asks the owner's source for a block, hands it
 * to the callback, and repeats until stopped or the block limit is reached. Streams write their
 * counts into the backend that opened them, so the backend must outlive them. Failure texts are
 * read at the moment of the call, so a test can set them between calls.
 */
#include "support/fake_backend.h"

#include <algorithm>

namespace quenlit::testing {

namespace {

class FakeStream : public AudioStream {
 public:
  FakeStream(FakeBackend& owner, unsigned long frames, BlockCallback cb, void* user, bool silent)
      : owner_(owner), frames_(frames), cb_(cb), user_(user), silent_(silent) {}
  // Closing first joins the thread, which uses this object and its owner; destroyed rises after
  // that.
  ~FakeStream() override {
    close();
    owner_.destroyed.fetch_add(1);
  }

  void start() override {
    if (!owner_.fail_start.empty()) throw StreamError(owner_.fail_start);
    ++owner_.started;
    running_ = true;
    if (silent_) return;
    thread_ = std::thread([this] {
      std::vector<float> block(frames_);
      std::int64_t position = 0;
      for (long n = 0; running_.load() && (owner_.block_limit < 0 || n < owner_.block_limit);
           ++n) {
        owner_.source(position, block.data(), frames_);
        cb_(block.data(), frames_, user_);
        position += static_cast<std::int64_t>(frames_);
        // Counted once the callback has returned, so a block included here has been fully handed
        // over.
        owner_.delivered.fetch_add(1);
      }
    });
  }
  void stop() override {
    while (owner_.stop_hangs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Cleared after the hang is over, so a running stream keeps delivering meanwhile.
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  void close() override {
    stop();
    // An explicit close() followed by the destructor's must lower open_streams just once.
    if (!closed_) {
      closed_ = true;
      ++owner_.closed;
      --owner_.open_streams;
    }
  }

 private:
  FakeBackend& owner_;
  unsigned long frames_;
  BlockCallback cb_;
  void* user_;
  bool silent_;
  std::atomic<bool> running_{false};
  std::thread thread_;
  bool closed_ = false;
};

}  // namespace

DeviceInfo FakeBackend::device(int index) {
  if (!fail_query.empty()) throw StreamError(fail_query);
  for (const auto& d : device_list) {
    if (d.index == index) return d;
  }
  throw StreamError("Invalid device");
}

std::unique_ptr<AudioStream> FakeBackend::open_input(int index, int sample_rate,
                                                     unsigned long frames_per_buffer,
                                                     BlockCallback callback, void* user) {
  while (open_hangs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Thrown before the counters change, so a failed opening is not counted.
  if (!fail_open.empty()) throw StreamError(fail_open);
  ++opened;
  ++open_streams;
  max_open_streams = std::max(max_open_streams, open_streams);
  last_rate = sample_rate;
  last_device = index;
  return std::make_unique<FakeStream>(*this, frames_per_buffer, callback, user,
                                      silent_devices.count(index) != 0);
}

}  // namespace quenlit::testing
