#pragma once

#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <memory>
#include <utility>

#include "app/audio_analyzer.h"
#include "support/fake_backend.h"
#include "support/gui_helpers.h"

namespace quenlit::testing {

// A window on the fake's one device that captures `source` at N = 1024 until a
// full average is buffered and then stops, so that every refresh sees the same
// mean spectrum.
struct StoppedCapture {
  std::shared_ptr<FakeBackend> fake = std::make_shared<FakeBackend>();
  std::unique_ptr<AudioAnalyzer> window;

  // `blocks`: how many blocks the stream delivers before it falls silent (-1: no end).
  StoppedCapture(FakeBackend::Source source, double rate, long blocks = -1) {
    fake->device_list = {DeviceInfo{0, "Mic", 1, rate}};
    fake->source = std::move(source);
    fake->block_limit = blocks;
    window = std::make_unique<AudioAnalyzer>(fake);
  }

  // Blocks that arrive while a restart runs are dropped, so a stream of a fixed
  // number of blocks may leave nothing; stopping after the fact does not.
  // Fails the running test when the capture does not complete.
  void capture() {
    QVERIFY(QTest::qWaitFor([&] { return fake->opened == 1; }, 5000));
    control<QSlider>(*window, "fft_slider")->setValue(10);
    QCOMPARE(window->fft_len(), 1024);
    QVERIFY(QTest::qWaitFor([&] { return window->accumulator().buffered() >= 10; }, 5000));
    window->stop_stream();
    window->accumulator().wait_idle();
    QVERIFY(window->accumulator().latest());
  }

  void set_text(const char* name, const QString& text) {
    control<QLineEdit>(*window, name)->setText(text);
  }
};

}  // namespace quenlit::testing

// Captures, and ends the test function when that failed.
#define CAPTURE(rig)                        \
  do {                                      \
    (rig).capture();                        \
    if (QTest::currentTestFailed()) return; \
  } while (false)
