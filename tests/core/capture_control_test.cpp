#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <thread>

#include "app/texts.h"
#include "capture/capture_control.h"
#include "capture/restart_coalescer.h"
#include "capture/silence_watch.h"
#include "support/comma_locale.h"
#include "support/fake_backend.h"
#include "support/wait.h"

using namespace quenlit;
using quenlit::testing::FakeBackend;
using quenlit::testing::wait_until;

namespace {
// A restart's outcome as the window shows it: the readout, and the error
// after "Stream Error: ".
struct Shown {
  std::optional<std::string> readout;
  std::optional<std::string> error;
};
Shown shown(const RestartResult& r) { return {restart_readout(r), restart_error_text(r)}; }
}  // namespace

TEST(DeviceList, ListsInputDevicesOncePerNameLowestIndexFirst) {
  const std::vector<DeviceInfo> all = {
      {0, "Speakers", 0, 48000},     // output only
      {1, "USB Audio", 1, 48000},
      {2, "Line In", 2, 44100},
      {3, "USB Audio", 2, 96000},    // same hardware under another host interface
      {4, "Monitor", 0, 48000},
  };
  const auto entries = input_device_entries(all);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "USB Audio");
  EXPECT_EQ(entries[0].index, 1);
  EXPECT_EQ(entries[1].name, "Line In");
  EXPECT_EQ(entries[1].index, 2);
}

class Restart : public ::testing::Test {
 protected:
  FakeBackend backend;
  SpectrumAccumulator acc;
  CaptureControl control{backend, acc};

  void SetUp() override { backend.device_list = {{3, "Mic", 1, 44100.9}}; }
};

TEST_F(Restart, OpensTheDeviceAtItsTruncatedRate) {
  backend.block_limit = 0;
  const auto out = shown(control.restart(3, 4096));
  EXPECT_FALSE(out.error);
  ASSERT_TRUE(out.readout);
  EXPECT_EQ(control.fs(), 44100);
  EXPECT_EQ(backend.last_rate, 44100);
  EXPECT_EQ(backend.last_device, 3);
  EXPECT_DOUBLE_EQ(*control.capture_time(), 4096.0 / 44100);
  EXPECT_TRUE(control.has_stream());
  EXPECT_FALSE(acc.updating());
}

TEST_F(Restart, WithoutADeviceOnlyTogglesTheUpdatingFlag) {
  const auto out = shown(control.restart(std::nullopt, 8192));
  EXPECT_FALSE(out.readout);
  EXPECT_FALSE(out.error);
  EXPECT_EQ(backend.opened, 0);
  EXPECT_EQ(control.fs(), 48000);
  EXPECT_FALSE(control.capture_time());
  EXPECT_FALSE(acc.updating());
}

TEST_F(Restart, ReportsEachFailureAndRecovers) {
  struct Case {
    std::string FakeBackend::*step;
    bool readout;  // the query succeeded before the failure
    int open_after;
  };
  const Case cases[] = {
      {&FakeBackend::fail_query, false, 0},
      {&FakeBackend::fail_open, true, 0},
      {&FakeBackend::fail_start, true, 1},  // opened and kept until the next restart
  };
  backend.block_limit = 0;
  for (const auto& c : cases) {
    backend.*c.step = "Device unavailable";
    const auto out = shown(control.restart(3, 1024));
    ASSERT_TRUE(out.error);
    EXPECT_EQ(*out.error, "Device unavailable");
    EXPECT_EQ(out.readout.has_value(), c.readout);
    EXPECT_EQ(backend.open_streams, c.open_after);
    EXPECT_FALSE(acc.updating());
    backend.*c.step = "";
    const auto again = shown(control.restart(3, 1024));
    EXPECT_FALSE(again.error);
    EXPECT_EQ(backend.open_streams, 1);
    control.close_stream();
    EXPECT_EQ(backend.open_streams, 0);
  }
}

TEST_F(Restart, EmptiesTheBufferEvenWhenTheQueryFails) {
  // Blocks delivered while the restart runs are dropped: stream until one lands.
  shown(control.restart(3, 1024));
  ASSERT_TRUE(wait_until([&] { return acc.buffered() > 0; }));
  control.close_stream();
  acc.wait_idle();
  ASSERT_GE(acc.buffered(), 1u);
  backend.fail_query = "gone";
  shown(control.restart(3, 2048));
  EXPECT_EQ(acc.buffered(), 0u);
  EXPECT_FALSE(acc.latest());
}

// Moves the frame length back and forth while a source delivers as fast as it
// can: every restart must close the old stream first, and no spectrum of
// another length may ever be buffered or shown.
TEST_F(Restart, StressFrameLengthChangesWhileStreaming) {
  backend.device_list = {{0, "Fast", 1, 48000}};
  backend.source = [](std::int64_t pos, float* b, unsigned long n) {
    for (unsigned long i = 0; i < n; ++i) {
      b[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * double(pos + i) / 48000));
    }
  };
  acc.set_average_count(3);
  std::vector<int> exponents;
  for (int round = 0; round < 2; ++round) {
    for (int e = 10; e <= 16; ++e) exponents.push_back(e);
    for (int e = 16; e >= 10; --e) exponents.push_back(e);
  }
  for (int e : exponents) {
    const int n = 1 << e;
    const auto out = shown(control.restart(0, n));
    ASSERT_FALSE(out.error);
    // Let some frames through at the short lengths.
    const long target = backend.delivered.load() + 64;
    ASSERT_TRUE(wait_until([&] { return backend.delivered.load() >= target; }));
    for (const auto& s : acc.spectra()) ASSERT_EQ(s.size(), std::size_t(n / 2 + 1)) << n;
    if (const auto shown = acc.latest()) {
      ASSERT_EQ(shown->fft_len, n);
      ASSERT_EQ(shown->db.size(), std::size_t(n / 2 + 1));
    }
  }
  control.close_stream();
  acc.wait_idle();
  EXPECT_EQ(backend.max_open_streams, 1);
  EXPECT_EQ(backend.open_streams, 0);
  for (const auto& s : acc.spectra()) EXPECT_EQ(s.size(), 513u);
}

// A driver that stops answering: its stop never returns while the stream goes
// on calling back. The restart gives up on it within the limit, none of its
// blocks reaches the buffer any more, and the next device works at once.
TEST(HungDevice, RestartAbandonsItWithinTheLimit) {
  using namespace std::chrono;
  FakeBackend backend;
  backend.device_list = {{0, "Hangs", 1, 48000}, {1, "Works", 1, 48000}};
  SpectrumAccumulator acc;
  constexpr milliseconds kLimit{200};
  CaptureControl control(backend, acc, kLimit);
  ASSERT_FALSE(shown(control.restart(0, 1024)).error);
  ASSERT_TRUE(wait_until([&] { return acc.buffered() > 0; }));

  backend.stop_hangs = true;
  backend.fail_open = "Device unavailable";  // so that only the hung stream delivers
  const auto before = steady_clock::now();
  const auto out = shown(control.restart(1, 1024));
  EXPECT_LT(steady_clock::now() - before, kLimit + seconds(2));
  EXPECT_EQ(out.error, std::optional<std::string>("Device unavailable"));
  EXPECT_EQ(control.abandoned_streams(), 1);
  EXPECT_FALSE(control.has_stream());
  const long delivered = backend.delivered.load();
  ASSERT_TRUE(wait_until([&] { return backend.delivered.load() > delivered + 50; }));
  acc.wait_idle();
  EXPECT_EQ(acc.buffered(), 0u);
  EXPECT_EQ(acc.samples_collected(), 0);

  backend.fail_open.clear();
  ASSERT_FALSE(shown(control.restart(1, 1024)).error);
  EXPECT_TRUE(wait_until([&] { return acc.buffered() > 0; }));
  // The driver comes back: the abandoned stream is closed on its own thread.
  backend.stop_hangs = false;
  EXPECT_TRUE(wait_until([&] { return backend.destroyed.load() == 1; }));
  EXPECT_TRUE(control.close_stream());
}

// The limit covers the open as well: a device whose open hangs is left
// behind, and whatever that open returns later never reaches the buffer.
TEST(HungDevice, AnOpenThatHangsIsAbandoned) {
  using namespace std::chrono;
  FakeBackend backend;
  backend.device_list = {{0, "Hangs", 1, 48000}};
  SpectrumAccumulator acc;
  CaptureControl control(backend, acc, milliseconds(100));
  backend.open_hangs = true;
  const auto out = shown(control.restart(0, 1024));
  EXPECT_EQ(out.error, std::optional<std::string>(kNotResponding));
  EXPECT_FALSE(control.has_stream());
  EXPECT_EQ(control.abandoned_streams(), 1);

  // The open returns after all: its stream starts, delivers, and is closed
  // on the abandoned thread, all behind a closed gate.
  backend.open_hangs = false;
  EXPECT_TRUE(wait_until([&] { return backend.destroyed.load() == 1; }));
  acc.wait_idle();
  EXPECT_EQ(acc.buffered(), 0u);
}

namespace {

// Threads of this process, as the system lists them.
int thread_count() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

}  // namespace

// A driver that hangs keeps its device stuck until its call returns: restarts
// on that device neither open it again (each would leave another hung thread
// behind) nor wait the limit again, and say why at once. Another device works.
TEST(HungDevice, AStuckDeviceIsNotOpenedAgainUntilItsCallReturns) {
  using namespace std::chrono;
  struct Case {
    const char* what;
    std::atomic<bool> FakeBackend::*hang;
  };
  for (const Case c : {Case{"stop hangs", &FakeBackend::stop_hangs},
                       Case{"open hangs", &FakeBackend::open_hangs}}) {
    SCOPED_TRACE(c.what);
    FakeBackend backend;
    backend.device_list = {{0, "Hangs", 1, 48000}, {1, "Works", 1, 48000}};
    SpectrumAccumulator acc;
    // Long enough that a loaded machine's scheduling never looks like a wait.
    constexpr milliseconds kLimit{1000};
    CaptureControl control(backend, acc, kLimit);
    ASSERT_FALSE(shown(control.restart(0, 1024)).error);
    ASSERT_TRUE(wait_until([&] { return acc.buffered() > 0; }));

    (backend.*c.hang) = true;
    // The first restart meets the hang and gives up on it within the limit.
    const auto first = shown(control.restart(0, 2048));
    EXPECT_EQ(first.error, std::optional<std::string>(kNotResponding));
    EXPECT_EQ(control.abandoned_streams(), 1);
    EXPECT_TRUE(control.stuck(0));
    const int threads = thread_count();
    const int opened = backend.opened;

    for (int i = 0; i < 12; ++i) {
      const auto before = steady_clock::now();
      const auto out = shown(control.restart(0, 1024 << (i % 4)));
      EXPECT_LT(steady_clock::now() - before, kLimit / 2);  // nothing waited on
      EXPECT_EQ(out.error, std::optional<std::string>(kNotResponding));
      EXPECT_TRUE(out.readout);  // the readout still follows the frame length
      EXPECT_FALSE(control.has_stream());
    }
    EXPECT_EQ(control.abandoned_streams(), 1);
    EXPECT_EQ(backend.opened, opened);
    EXPECT_LE(thread_count(), threads);

    // The driver comes back: the abandoned call returns, and the device opens again.
    (backend.*c.hang) = false;
    ASSERT_TRUE(wait_until([&] { return !control.stuck(0); }));
    ASSERT_FALSE(shown(control.restart(1, 1024)).error);
    ASSERT_FALSE(shown(control.restart(0, 1024)).error);
    EXPECT_TRUE(wait_until([&] { return acc.buffered() > 0; }));
    EXPECT_TRUE(control.close_stream());
  }
}

// It is the blocks that count, not the frames: a stream whose blocks keep
// coming is never silent, however long its frames take to fill.
TEST(SilenceWatch, CountsFromTheStartOrTheLastBlock) {
  using namespace std::chrono;
  using Clock = SilenceWatch::Clock;
  const Clock::time_point t0{};
  struct Case {
    const char* what;
    milliseconds block_every;  // 0: no block at all
    milliseconds blocks_until;
    milliseconds silent_from;  // first poll that must say silent; 0: never
  };
  const Case cases[] = {
      {"nothing ever arrives", 0ms, 0ms, 3000ms},
      // 2^21 at 48 kHz: a block every 21 ms, a frame only after 44 s.
      {"a slow frame with steady blocks", 21ms, 60000ms, 0ms},
      {"blocks stop after a second", 21ms, 1000ms, 4000ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SilenceWatch watch(3s);
    EXPECT_FALSE(watch.silent(t0 + 10s, 0));  // not armed: no stream to watch
    watch.arm(t0, 0);
    std::uint64_t blocks = 0;
    std::optional<milliseconds> first_silent;
    // Polled every 50 ms, as the refresh does.
    for (milliseconds t = 0ms; t <= 60000ms; t += 50ms) {
      if (c.block_every > 0ms && t <= c.blocks_until) blocks = t / c.block_every;
      if (watch.silent(t0 + t, blocks) && !first_silent) first_silent = t;
    }
    if (c.silent_from == 0ms) {
      EXPECT_FALSE(first_silent);
    } else {
      ASSERT_TRUE(first_silent);
      EXPECT_GE(*first_silent, c.silent_from);
      EXPECT_LE(*first_silent, c.silent_from + 50ms);
    }
    // A block after the silence ends it at once; disarmed, it never says silent.
    EXPECT_FALSE(watch.silent(t0 + 61s, blocks + 1));
    watch.disarm();
    EXPECT_FALSE(watch.silent(t0 + 100s, blocks + 1));
  }
}

// A started stream that delivers nothing is silent after the limit; a slow
// one whose blocks keep coming is not, though no frame completes; a stream
// that failed or was closed is not watched (its error says enough).
TEST_F(Restart, SaysWhenTheStreamDeliversNothing) {
  using namespace std::chrono;
  CaptureControl watched(backend, acc, CaptureControl::kDefaultLimit, 300ms);
  backend.block_limit = 0;
  ASSERT_FALSE(shown(watched.restart(3, 1024)).error);
  const auto start = steady_clock::now();
  EXPECT_FALSE(watched.silent(start));
  EXPECT_TRUE(watched.silent(start + 400ms));
  watched.close_stream();
  EXPECT_FALSE(watched.silent(start + 10s));

  backend.fail_start = "Start refused";
  EXPECT_TRUE(shown(watched.restart(3, 1024)).error);
  EXPECT_FALSE(watched.silent(steady_clock::now() + 10s));
  backend.fail_start.clear();

  // A block every 10 ms for 0.6 s at 2^21: no frame fills, yet it is not silent
  // until the blocks stop.
  backend.block_limit = 60;
  backend.source = [](std::int64_t, float* b, unsigned long n) {
    std::this_thread::sleep_for(10ms);
    std::fill(b, b + n, 0.0f);
  };
  ASSERT_FALSE(shown(watched.restart(3, 1 << 21)).error);
  bool silent = false;
  ASSERT_TRUE(wait_until([&] {
    silent = watched.silent(steady_clock::now());
    return silent || backend.delivered.load() == 60;
  }));
  EXPECT_FALSE(silent);
  EXPECT_TRUE(wait_until([&] { return watched.silent(steady_clock::now()); }));
  EXPECT_EQ(acc.buffered(), 0u);
  EXPECT_LT(acc.samples_collected(), 1 << 21);
  watched.close_stream();
}

// Of a quick run of changes only the first restarts at once; the rest wait
// for the control to be still, counted from the last change or from the end
// of the restart that the burst caused, whichever is later.
TEST(RestartCoalescer, FirstChangeAtOnceTheLastAfterAQuietMoment) {
  using namespace std::chrono;
  using Clock = RestartCoalescer::Clock;
  const Clock::time_point t0{};
  RestartCoalescer c(150ms);
  EXPECT_TRUE(c.change(t0));  // a single change: at once
  c.restarted(t0 + 200ms);    // a slow restart
  // Changes 20 ms apart, the first of them 10 ms after that restart ended.
  for (int i = 0; i < 100; ++i) {
    EXPECT_FALSE(c.change(t0 + 210ms + i * 20ms)) << i;
    EXPECT_TRUE(c.pending());
  }
  c.restarted(t0 + 2340ms);  // the timer's restart, 150 ms after the last change
  EXPECT_FALSE(c.pending());
  EXPECT_TRUE(c.change(t0 + 2600ms));  // still long enough: at once again
  c.restarted(t0 + 2610ms);
  EXPECT_FALSE(c.change(t0 + 2700ms));
  c.cancel();  // a device change took it up
  EXPECT_FALSE(c.pending());
  EXPECT_TRUE(c.change(t0 + 2900ms));
}
