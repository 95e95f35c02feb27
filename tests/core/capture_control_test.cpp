#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "capture/capture_control.h"
#include "support/comma_locale.h"
#include "support/fake_backend.h"
#include "support/wait.h"

using namespace quenlit;
using quenlit::testing::FakeBackend;
using quenlit::testing::wait_until;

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
  const auto out = control.restart(3, 4096);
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
  const auto out = control.restart(std::nullopt, 8192);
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
    const auto out = control.restart(3, 1024);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(*out.error, "Device unavailable");
    EXPECT_EQ(out.readout.has_value(), c.readout);
    EXPECT_EQ(backend.open_streams, c.open_after);
    EXPECT_FALSE(acc.updating());
    backend.*c.step = "";
    const auto again = control.restart(3, 1024);
    EXPECT_FALSE(again.error);
    EXPECT_EQ(backend.open_streams, 1);
    control.close_stream();
    EXPECT_EQ(backend.open_streams, 0);
  }
}

TEST_F(Restart, EmptiesTheBufferEvenWhenTheQueryFails) {
  // Blocks delivered while the restart runs are dropped: stream until one lands.
  control.restart(3, 1024);
  ASSERT_TRUE(wait_until([&] { return acc.buffered() > 0; }));
  control.close_stream();
  acc.wait_idle();
  ASSERT_GE(acc.buffered(), 1u);
  backend.fail_query = "gone";
  control.restart(3, 2048);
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
    const auto out = control.restart(0, n);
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
  ASSERT_FALSE(control.restart(0, 1024).error);
  ASSERT_TRUE(wait_until([&] { return acc.buffered() > 0; }));

  backend.stop_hangs = true;
  backend.fail_open = "Device unavailable";  // so that only the hung stream delivers
  const auto before = steady_clock::now();
  const auto out = control.restart(1, 1024);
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
  ASSERT_FALSE(control.restart(1, 1024).error);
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
  const auto out = control.restart(0, 1024);
  EXPECT_EQ(out.error, std::optional<std::string>(CaptureControl::kNotResponding));
  EXPECT_FALSE(control.has_stream());
  EXPECT_EQ(control.abandoned_streams(), 1);

  // The open returns after all: its stream starts, delivers, and is closed
  // on the abandoned thread, all behind a closed gate.
  backend.open_hangs = false;
  EXPECT_TRUE(wait_until([&] { return backend.destroyed.load() == 1; }));
  acc.wait_idle();
  EXPECT_EQ(acc.buffered(), 0u);
}
