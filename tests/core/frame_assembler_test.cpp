// The audio thread's side of the pipeline: the lock-free ring and the frame
// assembler, each driven by a real producer and consumer thread. Also run
// under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "capture/frame_assembler.h"
#include "capture/spsc_ring.h"

using namespace quenlit;

TEST(SpscRing, KeepsOrderAcrossRandomSizedReadsAndWrites) {
  constexpr std::uint32_t kCount = 200000;
  SpscRing<std::uint32_t, 8> ring;
  std::thread writer([&] {
    std::mt19937 rng(1);
    std::uint32_t next = 0;
    while (next < kCount) {
      // Bursts of random length; a full ring is retried, never overwritten.
      const std::uint32_t burst = std::uniform_int_distribution<std::uint32_t>(1, 12)(rng);
      for (std::uint32_t i = 0; i < burst && next < kCount;) {
        if (ring.push(next)) {
          ++next;
          ++i;
        } else {
          std::this_thread::yield();
        }
      }
    }
  });
  std::mt19937 rng(2);
  std::uint32_t expected = 0;
  bool in_order = true;
  while (expected < kCount && in_order) {
    const int want = std::uniform_int_distribution<int>(1, 12)(rng);
    for (int i = 0; i < want; ++i) {
      std::uint32_t v = 0;
      if (!ring.pop(v)) {
        std::this_thread::yield();
        break;
      }
      in_order = v == expected++;
      if (!in_order) break;
    }
  }
  writer.join();
  EXPECT_TRUE(in_order) << "out of order at " << expected - 1;
  std::uint32_t extra = 0;
  EXPECT_FALSE(ring.pop(extra)) << "read more than was written";
}

// A source streaming a counter in blocks of random size into frames that a
// slower consumer takes: every frame handed over holds consecutive samples
// that start where a frame starts, frames arrive in capture order, and every
// frame is either delivered or counted as skipped.
TEST(FrameAssembler, HandsOverWholeFramesInOrderOrCountsThemSkipped) {
  constexpr std::size_t kLen = 1024;
  constexpr std::int64_t kFrames = 3000;
  FrameAssembler frames;
  frames.resize(kLen);
  std::atomic<bool> done{false};
  std::atomic<std::int64_t> queued{0};

  std::thread audio([&] {
    std::mt19937 rng(3);
    std::vector<float> block(kLen);
    std::int64_t pos = 0;
    std::int64_t frame_start = 0;
    while (frame_start < kFrames * static_cast<std::int64_t>(kLen)) {
      // A block never crosses a frame boundary here: the samples beyond a
      // frame would be discarded, and the counter could not tell frames apart.
      const auto left = static_cast<std::size_t>(frame_start + kLen - pos);
      const std::size_t n =
          std::min(left, std::uniform_int_distribution<std::size_t>(1, 700)(rng));
      for (std::size_t i = 0; i < n; ++i) block[i] = static_cast<float>(pos + i);
      if (frames.on_block(block.data(), n)) queued.fetch_add(1);
      pos += static_cast<std::int64_t>(n);
      if (pos == frame_start + static_cast<std::int64_t>(kLen)) frame_start = pos;
    }
    done.store(true);
  });

  std::int64_t taken = 0;
  float last_start = -1.0f;
  bool whole = true, ordered = true;
  std::mt19937 rng(4);
  for (;;) {
    const bool finished = done.load();
    const int slot = frames.next_frame();
    if (slot < 0) {
      if (finished) break;
      std::this_thread::yield();
      continue;
    }
    const float* f = frames.frame(slot);
    whole = whole && static_cast<std::int64_t>(f[0]) % kLen == 0;
    for (std::size_t i = 1; i < kLen && whole; ++i) whole = f[i] == f[0] + static_cast<float>(i);
    ordered = ordered && f[0] > last_start;
    last_start = f[0];
    // A slow consumer now and then, so that the source must skip frames.
    if (std::uniform_int_distribution<int>(0, 9)(rng) == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    frames.give_back(slot);
    ++taken;
  }
  audio.join();
  EXPECT_TRUE(whole);
  EXPECT_TRUE(ordered);
  EXPECT_EQ(taken, queued.load());
  EXPECT_EQ(taken + static_cast<std::int64_t>(frames.skipped_frames()), kFrames);
  EXPECT_EQ(frames.samples_collected(), 0);
}
