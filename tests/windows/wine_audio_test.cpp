// The program's window capturing on Windows through the real PortAudio, from a
// capture device that plays a steady tone (scripts/windows/audio-test.sh sets
// one up under Wine): the device is listed through both the MME and the WASAPI
// host APIs, the status line on each names the tone's true frequency, quick
// device changes leave a working stream, and the window closes while it
// captures. The window is quenlit.exe's own (AudioAnalyzer with PortAudio).
//
// QUENLIT_TONE_HZ: the tone's true frequency. QUENLIT_DEVICE: a part of the
// device's name as the host APIs list it.

#include <portaudio.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/audio_analyzer.h"
#include "capture/portaudio_backend.h"

using quenlit::AudioAnalyzer;

namespace {

// A 16384-point frame: bins of about 3 Hz, a new spectrum every third of a second.
constexpr int kFftExponent = 14;

// The first peak of the status line ("PEAKS (by Amp): 4687.512 | ..."), in Hz.
std::optional<double> first_peak(const QString& line) {
  static const QRegularExpression re(QStringLiteral("^PEAKS \\(by Amp\\): ([0-9.]+)"));
  const QRegularExpressionMatch m = re.match(line);
  if (!m.hasMatch()) return std::nullopt;
  bool ok = false;
  const double hz = m.captured(1).toDouble(&ok);
  return ok ? std::optional<double>(hz) : std::nullopt;
}

}  // namespace

class WineAudioTest : public QObject {
  Q_OBJECT

 public:
  WineAudioTest(bool portaudio_ok, double tone_hz, QString device)
      : portaudio_ok_(portaudio_ok), tone_hz_(tone_hz), device_(std::move(device)) {}

 private slots:
  void initTestCase() {
    QVERIFY2(portaudio_ok_, "Pa_Initialize failed");
    QVERIFY2(tone_hz_ > 0, "QUENLIT_TONE_HZ is not set");
    window_ = std::make_unique<AudioAnalyzer>();
    window_->show();
    device_box_ = window_->findChild<QComboBox*>(QStringLiteral("device_box"));
    fft_slider_ = window_->findChild<QSlider*>(QStringLiteral("fft_slider"));
    peak_label_ = window_->findChild<QLabel*>(QStringLiteral("peak_label"));
    auto* center = window_->findChild<QLineEdit*>(QStringLiteral("center_input"));
    auto* span = window_->findChild<QLineEdit*>(QStringLiteral("span_input"));
    QVERIFY(device_box_ && fft_slider_ && peak_label_ && center && span);
    // Peaks are listed from the window around "Center (Hz):" only.
    center->setText(QString::number(tone_hz_));
    span->setText(QStringLiteral("200"));
  }

  void cleanupTestCase() { window_.reset(); }

  // The device under each host API, as PortAudio lists it and as the window's
  // device list shows it (the PortAudio index as item data).
  void listsTheDeviceThroughMmeAndWasapi() {
    for (const char* api : {"MME", "Windows WASAPI"}) {
      const int index = find_device(api);
      QVERIFY2(index >= 0, qPrintable(QStringLiteral("no input device named like \"%1\" through %2; "
                                                     "PortAudio lists:\n%3")
                                          .arg(device_, QString::fromLatin1(api), listing())));
      QVERIFY2(device_box_->findData(index) >= 0,
               qPrintable(QStringLiteral("%1 device %2 is not in the window's list")
                              .arg(QString::fromLatin1(api))
                              .arg(index)));
      qInfo("%s: %s", api, Pa_GetDeviceInfo(index)->name);
    }
  }

  void measuresTheTone_data() {
    QTest::addColumn<QString>("api");
    QTest::newRow("MME") << QStringLiteral("MME");
    QTest::newRow("WASAPI") << QStringLiteral("Windows WASAPI");
  }

  // The status line's strongest peak is the tone, to a third of a bin.
  void measuresTheTone() {
    QFETCH(QString, api);
    const int index = find_device(api.toLatin1().constData());
    QVERIFY(index >= 0);
    select(index);
    expect_tone();
  }

  // Device changes in quick succession, each restarting the stream: the last
  // one captures.
  void deviceChurnLeavesAWorkingStream() {
    const int mme = find_device("MME");
    const int wasapi = find_device("Windows WASAPI");
    QVERIFY(mme >= 0 && wasapi >= 0);
    for (int i = 0; i < 12; ++i) {
      device_box_->setCurrentIndex(device_box_->findData(i % 2 ? mme : wasapi));
      QTest::qWait(i % 3 == 0 ? 0 : 30);
    }
    QCOMPARE(device_box_->currentData().toInt(), mme);
    expect_tone();
  }

  // Closing the window while it captures stops the stream and returns.
  void closesWhileCapturing() {
    QVERIFY(window_->has_stream());
    QElapsedTimer timer;
    timer.start();
    window_->close();
    window_.reset();
    qInfo("closed while capturing in %lld ms", static_cast<long long>(timer.elapsed()));
    QVERIFY(timer.elapsed() < 10000);
  }

 private:
  int find_device(const char* api) const {
    for (int i = 0; i < Pa_GetDeviceCount(); ++i) {
      const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
      if (!info || info->maxInputChannels <= 0) continue;
      const PaHostApiInfo* host = Pa_GetHostApiInfo(info->hostApi);
      if (host && qstrcmp(host->name, api) == 0 &&
          QString::fromUtf8(info->name).contains(device_, Qt::CaseInsensitive)) {
        return i;
      }
    }
    return -1;
  }

  static QString listing() {
    QString text;
    for (int i = 0; i < Pa_GetDeviceCount(); ++i) {
      const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
      const PaHostApiInfo* host = info ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
      if (!info || !host) continue;
      text += QStringLiteral("  %1: [%2] %3, %4 inputs\n")
                  .arg(i)
                  .arg(QString::fromUtf8(host->name), QString::fromUtf8(info->name))
                  .arg(info->maxInputChannels);
    }
    return text;
  }

  void select(int index) {
    const int item = device_box_->findData(index);
    QVERIFY(item >= 0);
    device_box_->setCurrentIndex(item);
    fft_slider_->setValue(kFftExponent);
    QCOMPARE(window_->fft_len(), 1 << kFftExponent);
    QCOMPARE(device_box_->currentData().toInt(), index);
  }

  void expect_tone() {
    const double bin = window_->fs() > 0 ? double(window_->fs()) / window_->fft_len() : 3.0;
    const double tolerance = bin / 3;
    std::optional<double> hz;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (hz = first_peak(peak_label_->text())) && std::abs(*hz - tone_hz_) < tolerance,
        qPrintable(QStringLiteral("status line \"%1\", expected %2 Hz within %3 Hz (%4 Hz)")
                       .arg(peak_label_->text())
                       .arg(tone_hz_)
                       .arg(tolerance)
                       .arg(window_->fs())),
        20000);
    qInfo("%s at %d Hz: measured %.3f Hz, true %.3f Hz", qPrintable(device_box_->currentText()),
          window_->fs(), *hz, tone_hz_);
  }

  bool portaudio_ok_;
  double tone_hz_;
  QString device_;
  std::unique_ptr<AudioAnalyzer> window_;
  QComboBox* device_box_ = nullptr;
  QSlider* fft_slider_ = nullptr;
  QLabel* peak_label_ = nullptr;
};

int main(int argc, char** argv) {
  // The settings in a throw-away folder, never the user's.
  QTemporaryDir folder;
  if (!folder.isValid()) return 2;
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
  quenlit::PortAudioSystem portaudio;
  QApplication app(argc, argv);
  WineAudioTest test(portaudio.ok(), qEnvironmentVariable("QUENLIT_TONE_HZ").toDouble(),
                     qEnvironmentVariable("QUENLIT_DEVICE"));
  return QTest::qExec(&test, argc, argv);
}

#include "wine_audio_test.moc"
