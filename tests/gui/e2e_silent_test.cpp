// A capture device that falls silent without an error, through the real
// PortAudio: its stream never stops, yet restarts return within the limit,
// another device then streams, and the window closes with its settings saved.

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QSlider>
#include <QtTest>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "app/texts.h"
#include "support/e2e_fixture.h"

using quenlit::AudioAnalyzer;
using quenlit::CaptureControl;

namespace {


// What a restart may cost at most: the limit, and a margin for a loaded machine.
constexpr qint64 kBoundMs = CaptureControl::kDefaultLimit.count() + 2000;

}  // namespace

class SilentDeviceTest : public QObject {
  Q_OBJECT

 public:
  SilentDeviceTest(quenlit::testing::VirtualCapture& capture, bool portaudio_ok)
      : capture_(capture), portaudio_ok_(portaudio_ok) {}

 private slots:
  void restartsStayBoundedAndTheProgramCloses() {
    QVERIFY2(portaudio_ok_, "Pa_Initialize failed");
    auto window = std::make_unique<AudioAnalyzer>();
    auto* devices = window->findChild<QComboBox*>(QStringLiteral("device_box"));
    auto* fft = window->findChild<QSlider*>(QStringLiteral("fft_slider"));
    auto* status = window->findChild<QLabel*>(QStringLiteral("peak_label"));
    const int silent = devices->findText(QString::fromStdString(capture_.silent_device_name()));
    const int good = devices->findText(QString::fromStdString(capture_.device_name()));
    QVERIFY(silent >= 0 && good >= 0);

    QElapsedTimer clock;
    clock.start();
    devices->setCurrentIndex(silent);  // restarts; its open may already hang
    QVERIFY2(clock.elapsed() < kBoundMs, qPrintable(QString::number(clock.elapsed())));
    clock.restart();
    fft->setValue(fft->value() == 10 ? 11 : 10);  // stops the silent stream: it hangs
    QVERIFY2(clock.elapsed() < kBoundMs, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(status->text(), QStringLiteral("Stream Error: ") + quenlit::kNotResponding);

    clock.restart();
    devices->setCurrentIndex(good);
    QVERIFY2(clock.elapsed() < kBoundMs, qPrintable(QString::number(clock.elapsed())));
    QTRY_VERIFY_WITH_TIMEOUT(window->accumulator().buffered() > 0, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(QStringLiteral("PEAKS (by Amp): ")), 5000);

    // Closing saves the settings and shuts down within the limit, even with
    // streams of the silent device still hung.
    window->show();
    clock.restart();
    window->close();
    window->stop_stream();
    window.reset();
    QVERIFY2(clock.elapsed() < kBoundMs, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(QFile::exists(QSettings(QSettings::IniFormat, QSettings::UserScope,
                                    QStringLiteral("Quenlit"), QString())
                              .fileName()));
    QVERIFY(quenlit::live_portaudio_streams() > 0);  // the hung ones

    // The device comes back: the hung streams finish closing on their own threads.
    capture_.release_silent_device();
    QTRY_COMPARE_WITH_TIMEOUT(quenlit::live_portaudio_streams(), 0, 10000);
  }

 private:
  quenlit::testing::VirtualCapture& capture_;
  bool portaudio_ok_;
};

int main(int argc, char** argv) {
  return quenlit::testing::run_end_to_end<SilentDeviceTest>(
      argc, argv, quenlit::testing::tone_period(100, 0.5), /*with_silent_device=*/true);
}

#include "e2e_silent_test.moc"
