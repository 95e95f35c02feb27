// A measurement run through the real PortAudio: a tone of known frequency from
// a virtual capture device, logged by the "Log" button, and the file's
// frequencies checked against the tone itself.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "app/audio_analyzer.h"
#include "capture/portaudio_backend.h"
#include "run/measurement_run.h"
#include "support/gui_helpers.h"
#include "support/virtual_capture.h"

using quenlit::AudioAnalyzer;
using quenlit::testing::control;

namespace {

// The source repeats one period of 1024 samples, so with 1024-point frames
// every frame holds exactly this tone, 75.7 cycles long: 0.3 bin from a bin
// centre, where the parabola is least exact.
constexpr int kN = 1024;
constexpr double kCycles = 75.7;
constexpr double kAmplitude = 0.5;

std::vector<float> period() {
  std::vector<float> out(kN);
  for (int n = 0; n < kN; ++n) {
    out[n] =
        static_cast<float>(kAmplitude * std::sin(2.0 * std::numbers::pi * kCycles * n / kN + 0.4));
  }
  return out;
}

QList<QStringList> rows_of(const QString& path, QStringList* comments) {
  QList<QStringList> rows;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return rows;
  bool columns_seen = false;
  for (const QByteArray& raw : f.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw);
    if (line.isEmpty()) continue;
    if (line.startsWith(QLatin1Char('#'))) {
      if (comments) *comments << line;
    } else if (!columns_seen) {
      columns_seen = true;
    } else {
      rows << line.split(QLatin1Char(','));
    }
  }
  return rows;
}

}  // namespace

class RunEndToEndTest : public QObject {
  Q_OBJECT

 public:
  RunEndToEndTest(const quenlit::testing::VirtualCapture& capture, bool portaudio_ok)
      : capture_(capture), portaudio_ok_(portaudio_ok) {}

 private slots:
  void initTestCase() {
    QVERIFY2(portaudio_ok_, "Pa_Initialize failed");
    // The documents folder lies in the device's temporary HOME.
    QVERIFY(QDir::homePath() != QStringLiteral("/root"));
    QCOMPARE(quenlit::default_run_folder(),
             QDir::homePath() + QStringLiteral("/Documents/Quenlit"));

    window_ = std::make_unique<AudioAnalyzer>();
    auto* device_box = control<QComboBox>(*window_, "device_box");
    const int item = device_box->findText(QString::fromStdString(capture_.device_name()),
                                          Qt::MatchExactly | Qt::MatchCaseSensitive);
    QVERIFY2(item >= 0, "the virtual device is not in the device list");
    fs_ =
        quenlit::PortAudioBackend().device(device_box->itemData(item).toInt()).default_sample_rate;
    device_box->setCurrentIndex(item);
    control<QSlider>(*window_, "fft_slider")->setValue(10);
    control<QSlider>(*window_, "num_peaks_slider")->setValue(3);
    control<QLineEdit>(*window_, "center_input")->setText(QString::number(tone(), 'f', 0));
    control<QLineEdit>(*window_, "span_input")->setText(QStringLiteral("300"));
  }

  void cleanupTestCase() {
    if (window_) window_->stop_stream();
    window_.reset();
  }

  void logsTheTrueToneFrequency_data() {
    QTest::addColumn<bool>("exact");
    QTest::addColumn<double>("bins");  // how close the estimator places a clean tone
    QTest::addColumn<double>("db");    // and how close its level
    // The parabola is off by up to 0.016 bin and reads 0.13 dB high 0.3 bin
    // from a bin centre; the exact estimator is exact to 1e-4 bin.
    QTest::newRow("parabola") << false << 0.02 << 0.2;
    QTest::newRow("exact") << true << 1e-3 << 0.01;
  }

  void logsTheTrueToneFrequency() {
    QFETCH(bool, exact);
    QFETCH(double, bins);
    QFETCH(double, db);
    AudioAnalyzer& window = *window_;
    control<QCheckBox>(window, "exact_cb")->setChecked(exact);
    auto* status = control<QLabel>(window, "peak_label");
    QTRY_VERIFY_WITH_TIMEOUT(
        status->text().startsWith(QStringLiteral("PEAKS (by Amp): ")) && status->text().size() > 16,
        10000);

    auto* log = control<QPushButton>(window, "log_btn");
    auto* track = control<QLabel>(window, "track_label");
    log->click();
    QVERIFY(log->isChecked());
    const QString name = track->text().section(QStringLiteral(" | "), -1);
    const QString path = QDir(quenlit::default_run_folder()).filePath(name);
    QVERIFY2(QFile::exists(path), qPrintable(path));
    // The window's own 50 ms refresh writes the rows.
    QTRY_VERIFY_WITH_TIMEOUT(rows_of(path, nullptr).size() >= 15, 10000);
    log->click();
    QVERIFY(!log->isChecked());

    QStringList comments;
    const QList<QStringList> rows = rows_of(path, &comments);
    QVERIFY(comments.contains(QStringLiteral("# device: ") +
                              QString::fromStdString(capture_.device_name())));
    QVERIFY(comments.contains(QStringLiteral("# sample rate: %1 Hz").arg(static_cast<int>(fs_))));
    QVERIFY(comments.contains(QStringLiteral("# frame length: 1024")));
    QVERIFY(comments.contains(exact ? QStringLiteral("# estimator: exact")
                                    : QStringLiteral("# estimator: parabola")));

    // The text adds half a unit of its one decimal.
    const double tolerance = bins * fs_ / kN + 0.05;
    const double level = 20.0 * std::log10(kAmplitude * (kN - 1) / (4.0 * kN));
    int spectra = 0;
    double last_elapsed = -1.0;
    for (const QStringList& r : rows) {
      QCOMPARE(r.size(), 6);
      QVERIFY2(QDateTime::fromString(r[0], Qt::ISODateWithMs).isValid(), qPrintable(r[0]));
      QCOMPARE(r[4], QStringLiteral("Hz"));
      if (r[2] != QStringLiteral("1")) continue;
      ++spectra;
      const double elapsed = r[1].toDouble();
      QVERIFY(elapsed > last_elapsed);
      last_elapsed = elapsed;
      QVERIFY2(
          std::abs(r[3].toDouble() - tone()) <= tolerance,
          qPrintable(QStringLiteral("logged %1 Hz, tone %2 Hz").arg(r[3]).arg(tone(), 0, 'f', 4)));
      QVERIFY2(
          std::abs(r[5].toDouble() - level) <= db + 0.005,
          qPrintable(QStringLiteral("logged %1 dB, tone %2 dB").arg(r[5]).arg(level, 0, 'f', 3)));
    }
    QVERIFY(spectra >= 5);

    // The statistics line agrees: all of it one segment, its mean on the tone.
    const QString line = track->text();
    QVERIFY2(line.startsWith(QStringLiteral("Track: n=%1 | ").arg(spectra)), qPrintable(line));
    const QString mean =
        line.section(QStringLiteral(" | mean "), 1).section(QLatin1Char(' '), 0, 0);
    QVERIFY2(std::abs(mean.toDouble() - tone()) <= tolerance, qPrintable(line));
    QVERIFY(line.endsWith(QStringLiteral(" | ") + name));
  }

 private:
  double tone() const { return kCycles * fs_ / kN; }

  const quenlit::testing::VirtualCapture& capture_;
  bool portaudio_ok_;
  double fs_ = 0.0;  // the device's rate as PortAudio reports it
  std::unique_ptr<AudioAnalyzer> window_;
};

int main(int argc, char** argv) {
  // The device and the temporary HOME come first: PortAudio reads the ALSA
  // configuration once, at initialisation, and Qt the documents location.
  quenlit::testing::VirtualCapture capture(period());
  quenlit::PortAudioSystem portaudio;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  RunEndToEndTest test(capture, portaudio.ok());
  return QTest::qExec(&test, argc, argv);
}

#include "e2e_run_test.moc"
