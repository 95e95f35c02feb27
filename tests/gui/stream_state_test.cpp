// What the window shows across restarts and while a device delivers nothing,
// and how quick frame-length changes restart, through a scripted backend.

#include <qcustomplot.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QtTest>
#include <cmath>
#include <memory>
#include <numbers>

#include "app/audio_analyzer.h"
#include "app/texts.h"
#include "capture/capture_control.h"
#include "support/fake_backend.h"
#include "support/gui_helpers.h"
#include "support/isolated_gui_test.h"

using quenlit::AudioAnalyzer;
using quenlit::CaptureControl;
using quenlit::DeviceInfo;
using quenlit::testing::control;
using quenlit::testing::FakeBackend;

namespace {

// Tones at 3 and 7.5 kHz: peaks wherever the window is.
void two_tones(std::int64_t position, float* block, unsigned long frames) {
  for (unsigned long i = 0; i < frames; ++i) {
    const double t = static_cast<double>(position + static_cast<std::int64_t>(i)) / 48000.0;
    block[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 3000 * t) +
                                  0.2 * std::sin(2 * std::numbers::pi * 7500 * t));
  }
}

const QString kNoData = QStringLiteral("Stream Error: ") + quenlit::kNoData;

}  // namespace

class StreamStateTest : public QObject {
  Q_OBJECT

 public:
  explicit StreamStateTest(QString settings_root) : settings_root_(std::move(settings_root)) {}

 private slots:
  void init() {
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       settings_root_ + QStringLiteral("/%1").arg(++settings_serial_));
  }

  // Device a delivers nothing, b delivers tones: from a to b and back to a,
  // the window never shows b's trace, peaks or levels under a, and says
  // within moments that a delivers nothing.
  void aSilentDeviceNeverShowsAnotherDevicesPeaks() {
    auto fake = std::make_shared<FakeBackend>();
    fake->device_list = {DeviceInfo{0, "Live", 1, 48000.0}, DeviceInfo{1, "Quiet", 1, 48000.0}};
    fake->silent_devices = {1};
    fake->source = two_tones;
    AudioAnalyzer window(fake);
    auto* devices = control<QComboBox>(window, "device_box");
    auto* status = control<QLabel>(window, "peak_label");
    auto* delta = control<QLabel>(window, "delta_label");
    auto* bar = control<QProgressBar>(window, "prog_bar");
    control<QSlider>(window, "fft_slider")->setValue(12);
    control<QLineEdit>(window, "center_input")->setText(QStringLiteral("5000"));
    control<QLineEdit>(window, "span_input")->setText(QStringLiteral("5000"));
    QCustomPlot* plot = window.plot();

    const auto shows_live = [&] {
      return status->text().startsWith(QStringLiteral("PEAKS (by Amp): 3000")) &&
             plot->graph(0)->dataCount() > 0 && plot->itemCount() > 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(shows_live(), 10000);
    control<QPushButton>(window, "freeze_btn")->click();
    QTRY_VERIFY(delta->text().startsWith(QStringLiteral("Delta: ")) &&
                delta->text() != QStringLiteral("Delta: No peak in view"));
    QVERIFY(status->toolTip().contains(QStringLiteral("dB")));

    // Whatever a shows from the moment it is chosen: nothing of b.
    bool showed_other = false;
    const auto nothing_of_b = [&] {
      showed_other = showed_other || status->text().startsWith(QStringLiteral("PEAKS")) ||
                     plot->graph(0)->dataCount() > 0 || plot->itemCount() > 0 ||
                     window.current_trace().x != nullptr;
      return !showed_other;
    };
    for (int round = 0; round < 2; ++round) {
      devices->setCurrentIndex(1);
      QVERIFY(nothing_of_b());
      QCOMPARE(status->text(), QStringLiteral("Analyzing..."));
      QCOMPARE(delta->text(), QStringLiteral("Delta: No peak in view"));
      QVERIFY2(!status->toolTip().contains(QStringLiteral("dB")), qPrintable(status->toolTip()));
      QVERIFY(window.snapshot().has_value());  // the reference stays
      QTRY_VERIFY_WITH_TIMEOUT((nothing_of_b(), status->text() == kNoData), 6000);
      QVERIFY(nothing_of_b());
      QCOMPARE(bar->value(), 0);

      devices->setCurrentIndex(0);
      QTRY_VERIFY_WITH_TIMEOUT(shows_live(), 10000);
      QVERIFY(bar->value() > 0);
      showed_other = false;
    }
  }

  // A device that stops delivering mid-stream: its trace and peaks go, the
  // status line says so, and they come back with its next block.
  void aDeviceThatFallsSilentSaysSo() {
    auto fake = std::make_shared<FakeBackend>();
    fake->device_list = {DeviceInfo{0, "Mic", 1, 48000.0}};
    fake->source = two_tones;
    AudioAnalyzer window(fake);
    auto* status = control<QLabel>(window, "peak_label");
    control<QSlider>(window, "fft_slider")->setValue(10);
    QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(QStringLiteral("PEAKS (by Amp): ")), 10000);

    fake->block_limit = 0;  // the stream stays open and its thread delivers no more
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), kNoData, 6000);
    QCOMPARE(window.plot()->graph(0)->dataCount(), 0);
    QCOMPARE(window.plot()->itemCount(), 0);
    QCOMPARE(control<QProgressBar>(window, "prog_bar")->value(), 0);
  }

  // A quick drag: the first change restarts at once, the values passed over
  // do not restart at all, and the last one does once the slider is still.
  // Meanwhile nothing of another length is buffered or drawn.
  void quickChangesRestartOnlyForTheLastChoice() {
    auto fake = std::make_shared<FakeBackend>();
    fake->device_list = {DeviceInfo{0, "Mic", 1, 48000.0}};
    fake->source = two_tones;
    AudioAnalyzer window(fake);
    auto* slider = control<QSlider>(window, "fft_slider");
    QTRY_COMPARE(fake->opened, 1);
    QTRY_VERIFY(window.accumulator().buffered() > 0);

    slider->setValue(10);
    QCOMPARE(fake->opened, 2);  // a single change: at once
    QCOMPARE(fake->last_device, 0);
    const int values[] = {11, 12, 13, 14, 15, 16, 15, 14, 13, 12, 11, 10, 11, 12, 13, 12, 11};
    for (int v : values) {
      slider->setValue(v);
      QCOMPARE(window.fft_len(), 1 << v);
      QCoreApplication::processEvents();
      QCOMPARE(window.accumulator().buffered(), 0u);
      QVERIFY(!window.accumulator().latest());
      QVERIFY(!window.current_trace().x);
    }
    QCOMPARE(fake->opened, 2);
    QCOMPARE(fake->open_streams, 1);
    QTRY_COMPARE(fake->opened, 3);
    QTRY_VERIFY(window.accumulator().buffered() > 0);
    const auto latest = window.accumulator().latest();
    QVERIFY(latest);
    QCOMPARE(latest->fft_len, 1 << 11);
    QCOMPARE(fake->max_open_streams, 1);
    QCOMPARE(control<QLabel>(window, "res_label")->text(),
             QStringLiteral("FFT: 2,048 (23.44 Hz) [0.04s]"));

    // A restart for another reason while a length waits takes it up: one
    // restart, not two.
    slider->setValue(12);  // at once or waiting, depending on the time since the last
    const int opened = fake->opened;
    slider->setValue(13);  // waits: it follows the last change or its restart closely
    QCOMPARE(fake->opened, opened);
    window.restart_stream();
    QCOMPARE(fake->opened, opened + 1);
    QTest::qWait(400);  // longer than the slider's quiet time: no restart follows
    QCOMPARE(fake->opened, opened + 1);
    QTRY_VERIFY(window.accumulator().latest() && window.accumulator().latest()->fft_len == 1 << 13);
  }

 private:
  QString settings_root_;
  int settings_serial_ = 0;
};

int main(int argc, char** argv) {
  return quenlit::testing::run_isolated<StreamStateTest>(argc, argv);
}

#include "stream_state_test.moc"
