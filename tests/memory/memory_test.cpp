// The capture pipeline when memory runs out, with an operator new that fails
// on demand: the buffer keeps what it holds, says so, and takes new spectra
// again once memory can be had.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <numbers>
#include <vector>

#include "capture/averager.h"
#include "capture/spectrum_accumulator.h"

namespace {

// Allocations of at least this many bytes fail, on every thread.
std::atomic<std::size_t> g_fail_from{std::numeric_limits<std::size_t>::max()};

// Guards do not nest: the destructor lifts the limit altogether instead of restoring an earlier
// one.
struct FailLargeAllocations {
  explicit FailLargeAllocations(std::size_t bytes) { g_fail_from.store(bytes); }
  ~FailLargeAllocations() { g_fail_from.store(std::numeric_limits<std::size_t>::max()); }
};

}  // namespace

// Replaces the global operator for the whole program, vectors and the default array form included.
// malloc(0) may return null, which would look like a shortage, so an empty request asks for one
// byte.
void* operator new(std::size_t n) {
  if (n >= g_fail_from.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace quenlit;

namespace {

constexpr std::size_t kLen = 1024;
constexpr std::size_t kBins = kLen / 2 + 1;
// 513 bins of 8 bytes make 4104 bytes, the smallest request that fails under a shortage here. The
// 1024 floats from sine() take 4096 and still get through, so blocks can be fed meanwhile.
constexpr std::size_t kSpectrumBytes = kBins * sizeof(double);

std::vector<float> sine(double cycles) {
  std::vector<float> x(kLen);
  for (std::size_t i = 0; i < kLen; ++i) {
    x[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * cycles * double(i) / kLen));
  }
  return x;
}

TEST(OutOfMemory, TheAveragerKeepsWhatItHolds) {
  Averager avg;
  avg.resize(kBins);
  const std::vector<double> a(kBins, 1.0), b(kBins, 3.0);
  ASSERT_TRUE(avg.add(a.data(), 10));
  // Allocated ahead of the shortage: at 4104 bytes either one would throw in the test itself.
  std::vector<double> before(kBins), after(kBins);
  avg.mean_db(before.data());
  {
    const FailLargeAllocations shortage(kSpectrumBytes);
    EXPECT_FALSE(avg.add(b.data(), 10));
    EXPECT_EQ(avg.size(), 1u);
    avg.mean_db(after.data());
    EXPECT_EQ(after, before) << "the mean goes on over the spectra held";
  }
  ASSERT_TRUE(avg.add(b.data(), 10));
  std::vector<double> mean(kBins);
  avg.mean_db(mean.data());
  // The linear mean of 1 and 3 is 2, about 6.02 dB. Had the refused spectrum been kept as well, it
  // would be 7/3.
  EXPECT_DOUBLE_EQ(mean[7], 20.0 * std::log10(2.0 + 1e-12));
}

TEST(OutOfMemory, TheWorkerGoesOnAndRecovers) {
  SpectrumAccumulator acc;
  acc.prepare(static_cast<int>(kLen), 48000);
  acc.set_average_count(10);
  const auto feed = [&](double cycles) {
    const auto x = sine(cycles);
    acc.on_block(x.data(), kLen);
    // Waiting here lets the counts below be read after the block has been dealt with.
    acc.wait_idle();
  };
  for (int i = 0; i < 3; ++i) feed(10 + i);
  ASSERT_EQ(acc.buffered(), 3u);
  ASSERT_FALSE(acc.memory_full());
  const auto shown = acc.latest();
  {
    const FailLargeAllocations shortage(kSpectrumBytes);
    for (int i = 0; i < 3; ++i) feed(20 + i);
    EXPECT_EQ(acc.buffered(), 3u);
    EXPECT_TRUE(acc.memory_full());
    EXPECT_EQ(acc.latest(), shown);
    EXPECT_EQ(acc.dropped_frames(), 0u);
  }
  feed(30);
  // Three from before and this one; those fed during the shortage do not come back.
  EXPECT_EQ(acc.buffered(), 4u);
  EXPECT_FALSE(acc.memory_full());
  ASSERT_TRUE(acc.latest());
  EXPECT_EQ(acc.latest()->count, 4u);
}

// A full buffer reuses its oldest spectrum's storage: a shortage does not stop it.
TEST(OutOfMemory, AFullBufferNeedsNoNewMemoryForItsSpectra) {
  Averager avg;
  avg.resize(kBins);
  const std::vector<double> a(kBins, 1.0), b(kBins, 5.0);
  ASSERT_TRUE(avg.add(a.data(), 2));
  ASSERT_TRUE(avg.add(a.data(), 2));
  const FailLargeAllocations shortage(kSpectrumBytes);
  // With a count of 2 both places are taken, so b pushes out the first a and the size stays 2.
  EXPECT_TRUE(avg.add(b.data(), 2));
  EXPECT_EQ(avg.size(), 2u);
  EXPECT_EQ(avg.spectra().back(), b);
}

}  // namespace
