/*
 * Checks the way from samples to a displayed spectrum. FrameTransform turns one frame into
 * Hann-windowed magnitudes; SpectrumAccumulator gathers blocks into frames, has a worker thread
 * transform them, keeps the newest spectra and publishes their mean in dB. Many expected spectra
 * come from running a FrameTransform directly on the same samples, which allows exact comparison.
 * Because the work is done on another thread, tests wait for the worker before they read spectra
 * or means.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <atomic>
#include <chrono>
#include <complex>
#include <thread>
#include <numbers>
#include <vector>

#include "analysis/estimator.h"
#include "dsp/frame_transform.h"
#include "capture/spectrum_accumulator.h"
#include "support/reference_impl.h"
#include "support/wait.h"

using namespace quenlit;
using quenlit::testing::hann_window;
using quenlit::testing::wait_until;

namespace {

// The frequency is in cycles over the n samples, so a whole number lies exactly on that bin of an
// n-point transform. n0 shifts the start, to continue a tone from an earlier stretch.
std::vector<float> sine(std::size_t n, double cycles_per_frame, double amplitude, std::size_t n0 = 0) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = static_cast<float>(
        amplitude * std::sin(2.0 * std::numbers::pi * cycles_per_frame * double(i + n0) / double(n)));
  }
  return x;
}

// Feeds `samples` in blocks of 1024, as the stream does, and lets the worker
// catch up: a source faster than the worker would have frames dropped.
void feed(SpectrumAccumulator& acc, const std::vector<float>& samples) {
  // Each call passes a full 1024 samples, so the length must be a multiple of 1024 or the last
  // call would read past the end.
  for (std::size_t i = 0; i < samples.size(); i += 1024) acc.on_block(samples.data() + i, 1024);
  acc.wait_idle();
}

}  // namespace

TEST(FrameTransform, HannWindowEndsAtZeroAndPeaksInTheMiddle) {
  const auto w = hann_window(1024);
  EXPECT_EQ(w.front(), 0.0);
  EXPECT_EQ(w.back(), 0.0);
  // Over N-1 intervals: symmetric about (N-1)/2.
  for (std::size_t i = 0; i < w.size(); ++i) EXPECT_NEAR(w[i], w[w.size() - 1 - i], 1e-15);
  // The middle lies at 511.5, between two samples, so the largest values are at 511 and 512 and
  // stay just below 1.
  EXPECT_NEAR(w[511], 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * 511 / 1023), 1e-15);
}

TEST(FrameTransform, AppliesTheSymmetricHannWindow) {
  // A unit impulse at i has |X[k]| = w[i] for every k: m[0] * N reads the window back.
  const std::size_t n = 4096;
  FrameTransform t(n);
  const auto w = hann_window(n);
  std::vector<double> frame(n, 0.0), m(t.bins());
  // Both ends, the middle and the places around a quarter of the frame, where a window that is
  // shifted or one sample too long would differ.
  for (std::size_t i : {0ul, 1ul, 1023ul, 1024ul, 1025ul, 2047ul, 2048ul, 3000ul, 4094ul, 4095ul}) {
    frame[i] = 1.0;
    t.magnitude(frame.data(), m.data());
    // Taken out again, so that each pass sees a single impulse.
    frame[i] = 0.0;
    EXPECT_NEAR(m[0] * n, w[i], 1e-15) << i;
    EXPECT_NEAR(m[n / 4] * n, w[i], 1e-15) << i;
  }
}

TEST(FrameTransform, SineOnABinPeaksThereWithHalfHeightNeighbours) {
  for (std::size_t n : {1024u, 65536u}) {
    FrameTransform t(n);
    const std::size_t k0 = n / 16;
    const auto x = sine(n, double(k0), 1.0);
    std::vector<double> m(t.bins());
    t.magnitude(x.data(), m.data());
    const auto top = std::max_element(m.begin(), m.end()) - m.begin();
    EXPECT_EQ(top, static_cast<long>(k0)) << n;
    // A real sine puts half its amplitude at the positive frequency, and the Hann window's mean of
    // about 1/2 halves that again.
    EXPECT_NEAR(m[k0], 0.25, 1e-3) << "a/4 for amplitude a, divided by N";
    EXPECT_NEAR(m[k0 - 1] / m[k0], 0.5, 1e-2);
    EXPECT_NEAR(m[k0 + 1] / m[k0], 0.5, 1e-2);
  }
}

TEST(FrameTransform, SilenceGivesAnAllZeroSpectrum) {
  FrameTransform t(4096);
  std::vector<float> zeros(4096, 0.0f);
  // Starts at 1.0, so a bin that the transform failed to write would not pass as zero.
  std::vector<double> m(t.bins(), 1.0);
  t.magnitude(zeros.data(), m.data());
  EXPECT_TRUE(std::all_of(m.begin(), m.end(), [](double v) { return v == 0.0; }));
}

// Gives each test a new accumulator, so no frames, average count or watched bins carry over.
class Accumulator : public ::testing::Test {
 protected:
  SpectrumAccumulator acc;
};

TEST_F(Accumulator, EveryBlockCompletesAFrameOf1024) {
  acc.prepare(1024, 48000);
  // Far more than the two frames fed, so neither is pushed out.
  acc.set_average_count(100);
  const auto a = sine(1024, 10, 1.0), b = sine(1024, 20, 0.5);
  feed(acc, a);
  feed(acc, b);
  acc.wait_idle();
  ASSERT_EQ(acc.buffered(), 2u);
  EXPECT_EQ(acc.samples_collected(), 0);
  // No sample is carried over: each spectrum is its own block's alone.
  FrameTransform t(1024);
  std::vector<double> expect(t.bins());
  t.magnitude(b.data(), expect.data());
  EXPECT_EQ(acc.spectra()[1], expect);
}

TEST_F(Accumulator, LongFrameCompletesOnThe256thBlock) {
  acc.prepare(262144, 48000);
  const auto x = sine(262144, 1000, 1.0);
  // 255 blocks are 261120 samples, one block short of the 262144 in a frame.
  for (std::size_t i = 0; i < 255; ++i) acc.on_block(x.data() + i * 1024, 1024);
  acc.wait_idle();
  EXPECT_EQ(acc.buffered(), 0u);
  EXPECT_EQ(acc.samples_collected(), 255 * 1024);
  acc.on_block(x.data() + 255 * 1024, 1024);
  acc.wait_idle();
  ASSERT_EQ(acc.buffered(), 1u);
  EXPECT_EQ(acc.samples_collected(), 0);
  // A real transform of N samples has N / 2 + 1 bins: 131072 + 1.
  EXPECT_EQ(acc.spectra()[0].size(), 131073u);
}

TEST_F(Accumulator, BlocksDuringARestartAreIgnored) {
  acc.prepare(2048, 48000);
  const auto x = sine(2048, 5, 1.0);
  acc.on_block(x.data(), 1024);
  acc.set_updating(true);
  // Discarded while updating, but the 1024 samples gathered before stay. Feeding the same block
  // again afterwards completes the frame without a gap, so it must match the transform of x as a
  // whole.
  acc.on_block(x.data() + 1024, 1024);
  EXPECT_EQ(acc.samples_collected(), 1024);
  acc.set_updating(false);
  acc.on_block(x.data() + 1024, 1024);
  acc.wait_idle();
  ASSERT_EQ(acc.buffered(), 1u);
  FrameTransform t(2048);
  std::vector<double> expect(t.bins());
  t.magnitude(x.data(), expect.data());
  EXPECT_EQ(acc.spectra()[0], expect);
}

TEST_F(Accumulator, KeepsTheNewestAverageCountAndPublishesTheirMeanInDb) {
  acc.prepare(1024, 48000);
  acc.set_average_count(3);
  std::vector<std::vector<float>> frames;
  // Each frame has its own frequency and level, so keeping the wrong ones would show.
  for (int i = 1; i <= 5; ++i) frames.push_back(sine(1024, 7 * i, 0.1 * i));
  for (const auto& f : frames) feed(acc, f);
  acc.wait_idle();
  const auto held = acc.spectra();
  ASSERT_EQ(held.size(), 3u);
  FrameTransform t(1024);
  std::vector<double> m(t.bins());
  t.magnitude(frames[4].data(), m.data());
  EXPECT_EQ(held.back(), m);

  const auto shown = acc.latest();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->count, 3u);
  EXPECT_EQ(shown->fs, 48000);
  EXPECT_EQ(shown->fft_len, 1024);
  ASSERT_EQ(shown->db.size(), 513u);
  for (std::size_t k = 0; k < 513; ++k) {
    // The mean is taken over magnitudes and turned into dB afterwards, not over dB values. The
    // added 1e-12 keeps the logarithm finite and sets the floor at -240 dB.
    const double mean = (held[0][k] + held[1][k] + held[2][k]) / 3.0;
    EXPECT_NEAR(shown->db[k], 20.0 * std::log10(mean + 1e-12), 1e-9) << k;
  }
}

TEST_F(Accumulator, AverageOfOneKeepsOnlyTheNewest) {
  acc.prepare(1024, 48000);
  acc.set_average_count(1);
  feed(acc, sine(1024, 3, 1.0));
  const auto last = sine(1024, 9, 1.0);
  feed(acc, last);
  acc.wait_idle();
  FrameTransform t(1024);
  std::vector<double> m(t.bins());
  t.magnitude(last.data(), m.data());
  ASSERT_EQ(acc.buffered(), 1u);
  EXPECT_EQ(acc.spectra()[0], m);
  // A single spectrum's mean is the spectrum itself.
  EXPECT_EQ(acc.latest()->db[9], 20.0 * std::log10(m[9] + 1e-12));
}

// Watched bins: each frame keeps its complex bins around them, and a mean
// carries the windows that every one of its frames kept, oldest frame first.
TEST_F(Accumulator, MeanCarriesTheComplexBinsEveryFrameKept) {
  acc.prepare(1024, 48000);
  acc.set_average_count(3);
  feed(acc, sine(1024, 40, 1.0));
  EXPECT_TRUE(acc.latest()->bins.centres.empty());
  acc.set_watch({100, 40, 2, 40, 511});  // the edges leave no room for a window
  feed(acc, sine(1024, 40, 1.0));
  EXPECT_TRUE(acc.latest()->bins.centres.empty());  // the first frame kept none
  // Takes effect for the frames that follow; those already transformed keep the bins they were
  // asked for then.
  acc.set_watch({40, 100});
  const auto last = sine(1024, 100.25, 0.5);
  feed(acc, sine(1024, 40, 1.0));
  feed(acc, last);
  const auto shown = acc.latest();
  // The three frames in the mean are the last three fed. The first of them was asked for an
  // unsorted list with 40 twice and two bins at the edges, yet it shares 40 and 100 with the
  // others, in rising order.
  ASSERT_EQ(shown->bins.frames, 3u);
  ASSERT_EQ(shown->bins.centres, (std::vector<std::uint32_t>{40, 100}));
  // The windows are stored by centre and then by frame, so the third frame of the second centre
  // begins (3 + 2) windows in.
  ASSERT_EQ(shown->bins.values.size(), 2 * 3 * kBinWindowWidth);
  // The newest frame's window at 100: each bin is the tone's one complex
  // amplitude times the window's real response.
  const std::complex<double>* w = shown->bins.values.data() + (3 + 2) * kBinWindowWidth;
  FrameTransform t(1024);
  std::vector<double> m(t.bins());
  t.magnitude(last.data(), m.data());
  // The tone is at 100.25, so bin 100 lies 0.25 below it. Dividing out the window's response there
  // gives the tone's complex amplitude, from which the other bins of the window can be predicted.
  const std::complex<double> amplitude = w[kBinWindowHalf] / hann_response(-0.25, 1024);
  for (std::size_t j = 0; j < kBinWindowWidth; ++j) {
    EXPECT_NEAR(std::abs(w[j]), m[100 - kBinWindowHalf + j], 1e-12) << j;
    const double offset = static_cast<double>(j) - kBinWindowHalf - 0.25;
    EXPECT_NEAR(std::abs(w[j] - amplitude * hann_response(offset, 1024)), 0.0, 1e-4 * std::abs(amplitude)) << j;
  }
  // Asked for while the worker runs: each frame keeps what was asked last
  // when it came, and 40 was in every ask.
  for (int i = 0; i < 20; ++i) {
    acc.on_block(last.data(), 1024);
    // No wait between blocks here, so the list changes while frames may still be in the worker's
    // hands.
    acc.set_watch(i % 2 ? std::vector<std::uint32_t>{40} : std::vector<std::uint32_t>{40, 100});
  }
  acc.wait_idle();
  const auto centres = acc.latest()->bins.centres;
  ASSERT_FALSE(centres.empty());
  EXPECT_EQ(centres.front(), 40u);
  // One frame without watched bins is enough to empty the list, as the mean carries only what all
  // its frames share.
  acc.set_watch({});
  feed(acc, last);
  EXPECT_TRUE(acc.latest()->bins.centres.empty());
}

TEST_F(Accumulator, LoweringTheAverageCountTrimsAtOnce) {
  acc.prepare(1024, 48000);
  acc.set_average_count(10);
  for (int i = 0; i < 6; ++i) feed(acc, sine(1024, 4 + i, 1.0));
  acc.wait_idle();
  ASSERT_EQ(acc.buffered(), 6u);
  acc.set_average_count(2);
  // The mean is made anew from the two spectra left, so wait before reading its count.
  acc.wait_idle();
  EXPECT_EQ(acc.buffered(), 2u);
  EXPECT_EQ(acc.latest()->count, 2u);
}

TEST_F(Accumulator, SilenceShowsAtTheFloor) {
  acc.prepare(1024, 48000);
  feed(acc, std::vector<float>(1024, 0.0f));
  acc.wait_idle();
  const auto shown = acc.latest();
  ASSERT_TRUE(shown);
  // Zero magnitude gives 20 * log10(1e-12), which must come out as exactly -240.
  EXPECT_TRUE(std::all_of(shown->db.begin(), shown->db.end(), [](double v) { return v == -240.0; }));
}

TEST_F(Accumulator, ClearDropsEverythingGatheredAndBuffered) {
  acc.prepare(2048, 48000);
  const auto x = sine(2048, 5, 1.0);
  feed(acc, x);
  // Leaves half a frame waiting besides the finished spectrum, so that clear() has both kinds to
  // drop.
  acc.on_block(x.data(), 1024);
  acc.wait_idle();
  ASSERT_EQ(acc.buffered(), 1u);
  acc.clear();
  EXPECT_EQ(acc.buffered(), 0u);
  EXPECT_EQ(acc.samples_collected(), 0);
  EXPECT_FALSE(acc.latest());
  // The next spectrum is built from new samples only.
  feed(acc, x);
  // Had the old half frame survived, it would have been joined to the first half of x, and the
  // spectrum would differ from that of x alone.
  acc.wait_idle();
  FrameTransform t(2048);
  std::vector<double> m(t.bins());
  t.magnitude(x.data(), m.data());
  ASSERT_EQ(acc.buffered(), 1u);
  EXPECT_EQ(acc.spectra()[0], m);
}

TEST_F(Accumulator, DropsAFrameWithANonFiniteSample) {
  acc.prepare(1024, 48000);
  // One bad sample in 1024 costs the whole frame. Let through, it would spread to every bin and
  // could not be subtracted from a running sum again.
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    auto x = sine(1024, 5, 1.0);
    x[100] = bad;
    feed(acc, x);
  }
  EXPECT_EQ(acc.buffered(), 0u);
  EXPECT_EQ(acc.dropped_frames(), 2u);
  feed(acc, sine(1024, 5, 1.0));
  ASSERT_EQ(acc.buffered(), 1u);
  for (double v : acc.latest()->db) ASSERT_TRUE(std::isfinite(v));
}

TEST_F(Accumulator, SilenceAfterAToneReturnsExactlyToTheFloor) {
  acc.prepare(1024, 48000);
  acc.set_average_count(3);
  // Tones between bins leak into many others, so a rounding remainder has many places to show.
  for (int i = 0; i < 3; ++i) feed(acc, sine(1024, 10.37 + i, 0.8));
  // Three silent frames push all three tones out of the average of three.
  for (int i = 0; i < 3; ++i) feed(acc, std::vector<float>(1024, 0.0f));
  const auto shown = acc.latest();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->count, 3u);
  // Leftovers of the running sum would show as peaks just above -240 dB.
  for (double v : shown->db) ASSERT_EQ(v, -240.0);
}

TEST_F(Accumulator, HandsEachMeanToTheListenerAndFreesDisposedObjectsOnTheWorker) {
  // Notes the thread that destroys it, which is how the test learns where the object was freed.
  struct Marker {
    explicit Marker(std::atomic<std::thread::id>* where) : freed_on(where) {}
    ~Marker() { freed_on->store(std::this_thread::get_id()); }
    std::atomic<std::thread::id>* freed_on;
  };
  std::atomic<std::thread::id> listener_ran_on{}, freed_on{};
  std::atomic<const DisplaySpectrum*> heard{nullptr};
  // Set before the first block, so that it hears the very first mean.
  acc.set_publish_listener([&](const std::shared_ptr<const DisplaySpectrum>& s) {
    listener_ran_on.store(std::this_thread::get_id());
    heard.store(s.get());
  });
  acc.prepare(1024, 48000);
  feed(acc, sine(1024, 5, 1.0));
  const auto shown = acc.latest();
  ASSERT_TRUE(shown);
  // The listener saw this very mean before it was published.
  EXPECT_EQ(heard.load(), shown.get());
  EXPECT_NE(listener_ran_on.load(), std::this_thread::get_id());

  // The temporary pointer is the sole owner, so once it is handed over, the object dies where the
  // accumulator lets go of it.
  acc.dispose(std::make_shared<const Marker>(&freed_on));
  // A default thread id means that the destructor has not run yet.
  EXPECT_TRUE(wait_until([&] { return freed_on.load() != std::thread::id{}; }));
  EXPECT_EQ(freed_on.load(), listener_ran_on.load());
}
