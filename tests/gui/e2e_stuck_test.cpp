// A capture device that falls silent, through the real PortAudio: the window
// says that it delivers nothing, never shows another device's peaks under its
// name, and restarts on it once it is stuck in its driver cost neither time
// nor threads nor descriptors.

#include <qcustomplot.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "app/audio_analyzer.h"
#include "app/texts.h"
#include "capture/portaudio_backend.h"
#include "support/e2e_fixture.h"
#include "support/virtual_capture.h"

using quenlit::AudioAnalyzer;
using quenlit::CaptureControl;

namespace {

int entries(const char* folder) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}
int threads() { return entries("/proc/self/task"); }
int descriptors() { return entries("/proc/self/fd"); }

QString stream_error(const char* what) { return QStringLiteral("Stream Error: ") + what; }

// The longest time the event loop was away between two turns, while alive.
class LoopGaps : public QObject {
 public:
  LoopGaps() {
    probe_.setTimerType(Qt::PreciseTimer);
    connect(&probe_, &QTimer::timeout, this, [this] {
      const qint64 now = clock_.elapsed();
      longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
    clock_.start();
    probe_.start(5);
  }
  qint64 longest() const { return longest_; }

 private:
  QTimer probe_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
};

}  // namespace

class StuckDeviceTest : public QObject {
  Q_OBJECT

 public:
  StuckDeviceTest(quenlit::testing::VirtualCapture& capture, bool portaudio_ok)
      : capture_(capture), portaudio_ok_(portaudio_ok) {}

 private slots:
  void silentDeviceIsSaidAndRestartsOnItStayBounded() {
    QVERIFY2(portaudio_ok_, "Pa_Initialize failed");
    auto window = std::make_unique<AudioAnalyzer>();
    auto* devices = window->findChild<QComboBox*>(QStringLiteral("device_box"));
    auto* fft = window->findChild<QSlider*>(QStringLiteral("fft_slider"));
    auto* status = window->findChild<QLabel*>(QStringLiteral("peak_label"));
    auto* readout = window->findChild<QLabel*>(QStringLiteral("res_label"));
    QCustomPlot* plot = window->plot();
    const int silent = devices->findText(QString::fromStdString(capture_.silent_device_name()));
    const int good = devices->findText(QString::fromStdString(capture_.device_name()));
    QVERIFY(silent >= 0 && good >= 0);

    const auto shows_peaks = [&] {
      return status->text().startsWith(QStringLiteral("PEAKS (by Amp): ")) &&
             plot->graph(0)->dataCount() > 0;
    };
    bool showed_peaks = false;
    const auto shows_nothing = [&] {
      showed_peaks = showed_peaks || status->text().startsWith(QStringLiteral("PEAKS")) ||
                     plot->graph(0)->dataCount() > 0 || plot->itemCount() > 0;
      return !showed_peaks;
    };

    fft->setValue(12);
    devices->setCurrentIndex(good);
    QTRY_VERIFY_WITH_TIMEOUT(shows_peaks(), 10000);

    // The silent device, never opened before, with nothing of the other
    // device on show from the moment it is chosen. Through ALSA its start
    // already waits for the first samples, so the restart gives up on it and
    // says so; a stream that starts and then delivers nothing says that
    // instead, within moments.
    devices->setCurrentIndex(silent);
    QVERIFY(shows_nothing());
    const auto says_why = [&] {
      return status->text() == stream_error(quenlit::kNoData) ||
             status->text() == stream_error(quenlit::kNotResponding);
    };
    QTRY_VERIFY2_WITH_TIMEOUT((shows_nothing(), says_why()), qPrintable(status->text()), 8000);
    QVERIFY(shows_nothing());

    // Twelve frame-length changes on it, each held until its restart ran. A
    // hang leaves one stream behind; after that the device is not opened
    // again, so nothing more is left behind and nothing waits.
    const int threads_before = threads(), fds_before = descriptors();
    std::unique_ptr<LoopGaps> gaps;
    for (int i = 0; i < 12; ++i) {
      const int v = 10 + i % 4;  // never the value before
      fft->setValue(v);
      const QString expected = QString::fromStdString(quenlit::resolution_readout(1 << v, window->fs()));
      QTRY_COMPARE_WITH_TIMEOUT(readout->text(), expected, 5000);
      QTRY_COMPARE_WITH_TIMEOUT(status->text(), stream_error(quenlit::kNotResponding), 5000);
      QVERIFY(shows_nothing());
      QVERIFY(!window->has_stream());
      if (!gaps) gaps = std::make_unique<LoopGaps>();  // from the first hang on
    }
    qInfo("12 changes: threads %d -> %d, descriptors %d -> %d, longest event-loop gap %lld ms",
          threads_before, threads(), fds_before, descriptors(), gaps->longest());
    QVERIFY(quenlit::live_portaudio_streams() == 1);
    QVERIFY2(threads() <= threads_before + 1,
             qPrintable(QStringLiteral("threads %1 -> %2").arg(threads_before).arg(threads())));
    QVERIFY2(descriptors() <= fds_before,
             qPrintable(QStringLiteral("descriptors %1 -> %2").arg(fds_before).arg(descriptors())));
    QVERIFY2(gaps->longest() < 1000, qPrintable(QString::number(gaps->longest())));

    // The other device works, and back on the silent one, still stuck, the
    // window says so at once and shows nothing of the other.
    devices->setCurrentIndex(good);
    QTRY_VERIFY_WITH_TIMEOUT(shows_peaks(), 10000);
    QElapsedTimer clock;
    clock.start();
    devices->setCurrentIndex(silent);
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(status->text(), stream_error(quenlit::kNotResponding));
    showed_peaks = false;
    QVERIFY(shows_nothing());
    QTest::qWait(500);  // ticks run: still nothing of the other device
    QVERIFY(shows_nothing());
    QCOMPARE(quenlit::live_portaudio_streams(), 1);

    window->stop_stream();
    window.reset();
    // The device comes back: the stream left behind finishes closing on its thread.
    capture_.release_silent_device();
    QTRY_COMPARE_WITH_TIMEOUT(quenlit::live_portaudio_streams(), 0, 10000);
  }

 private:
  quenlit::testing::VirtualCapture& capture_;
  bool portaudio_ok_;
};

int main(int argc, char** argv) {
  quenlit::testing::VirtualCapture capture(quenlit::testing::tone_period(100, 0.5),
                                           /*with_silent_device=*/true);
  quenlit::PortAudioSystem portaudio;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  StuckDeviceTest test(capture, portaudio.ok());
  return QTest::qExec(&test, argc, argv);
}

#include "e2e_stuck_test.moc"
