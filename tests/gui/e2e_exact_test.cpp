// "Exact" through the real PortAudio: two tones a third of a bin off their
// bins, where the parabola misses the printed digit, read at their true
// frequencies and levels, known from how the samples were made.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QtTest>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <qcustomplot.h>
#include <string>
#include <vector>

#include "app/audio_analyzer.h"
#include "capture/portaudio_backend.h"
#include "support/virtual_capture.h"

using quenlit::AudioAnalyzer;

namespace {

// The source repeats one frame of 1024 samples, so with 1024-point frames
// every frame holds exactly these samples: each tone has `bin` cycles in it.
constexpr int kN = 1024;

struct Tone {
  double bin;  // cycles per frame
  double amplitude;
  double phase;
};
// At 44.1 kHz: 4018.0957 and 9631.8018 Hz, which the parabola reads as
// 4018.8 and 9631.2. The louder is the higher, so level order is not
// frequency order.
constexpr Tone kTones[] = {{223.65, 0.5, 1.1}, {93.3, 0.25, 0.3}};

std::vector<float> frame_samples() {
  std::vector<float> frame(kN);
  for (int n = 0; n < kN; ++n) {
    double v = 0.0;
    for (const Tone& t : kTones) {
      v += t.amplitude * std::sin(2.0 * std::numbers::pi * t.bin * n / kN + t.phase);
    }
    frame[n] = static_cast<float>(v);
  }
  return frame;
}

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

}  // namespace

class ExactTest : public QObject {
  Q_OBJECT

 public:
  ExactTest(const quenlit::testing::VirtualCapture& capture, bool portaudio_ok)
      : capture_(capture), portaudio_ok_(portaudio_ok) {}

 private slots:
  void initTestCase() {
    QVERIFY2(portaudio_ok_, "Pa_Initialize failed");
    window_ = std::make_unique<AudioAnalyzer>();
    auto* device_box = window_->findChild<QComboBox*>(QStringLiteral("device_box"));
    auto* fft_slider = window_->findChild<QSlider*>(QStringLiteral("fft_slider"));
    auto* exact = window_->findChild<QCheckBox*>(QStringLiteral("exact_cb"));
    peak_label_ = window_->findChild<QLabel*>(QStringLiteral("peak_label"));
    QVERIFY(device_box && fft_slider && exact && peak_label_);

    const int item = device_box->findText(QString::fromStdString(capture_.device_name()),
                                          Qt::MatchExactly | Qt::MatchCaseSensitive);
    QVERIFY2(item >= 0, "the virtual device is not in the device list");
    fs_ = quenlit::PortAudioBackend().device(device_box->itemData(item).toInt()).default_sample_rate;
    device_box->setCurrentIndex(item);
    fft_slider->setValue(10);
    QCOMPARE(window_->fft_len(), kN);
    window_->findChild<QSlider*>(QStringLiteral("num_peaks_slider"))->setValue(2);
    exact->setChecked(true);
  }

  void cleanupTestCase() { window_.reset(); }

  void statusLineReadsTheTrueFrequencies_data() {
    QTest::addColumn<QString>("mode");  // empty: audio
    QTest::newRow("audio") << QString();
    // Nominal = Deviated: RF = Current + Center/1000 - f/1000 kHz, the axis
    // running against the bin index.
    QTest::newRow("LSB") << QStringLiteral("LSB");
  }

  void statusLineReadsTheTrueFrequencies() {
    QFETCH(QString, mode);
    const bool rf = !mode.isEmpty();
    set_text("center_input", QStringLiteral("7000"));
    set_text("span_input", QStringLiteral("3500"));
    set_text("nrf_input", QStringLiteral("5000"));
    set_text("drf_input", QStringLiteral("5000"));
    set_text("crf_input", QStringLiteral("540"));
    if (rf) window_->findChild<QComboBox*>(QStringLiteral("mode_box"))->setCurrentText(mode);
    window_->findChild<QCheckBox*>(QStringLiteral("rf_check"))->setChecked(rf);

    // 0.1 Hz in both units: 43.07 Hz bins give one decimal in Hz, four in kHz.
    const int decimals = rf ? 4 : 1;
    const double bin_hz = fs_ / kN;
    QStringList texts;
    std::vector<double> truth;
    for (const Tone& t : kTones) {
      const double hz = t.bin * bin_hz;
      // No true frequency within a hair of a rounding boundary (the same
      // distance in kHz, with the whole-hertz Center).
      const double tenths = hz * 10.0;
      QVERIFY2(std::abs(tenths - std::floor(tenths) - 0.5) > 0.2, "choose other tones");
      truth.push_back(rf ? 540.0 + 7.0 - hz / 1000.0 : hz);
      texts << QString::fromStdString(fixed(truth.back(), decimals));
    }
    const QString line = QStringLiteral("PEAKS (by Amp): ") + texts.join(QStringLiteral(" | "));
    QTRY_COMPARE_WITH_TIMEOUT(peak_label_->text(), line, 10000);
    QCOMPARE(window_->fs(), static_cast<int>(fs_));

    // Each label at its tone within 1e-4 bin, 2 dB above the level the tone
    // reads centred on a bin.
    QCustomPlot* plot = window_->plot();
    std::vector<QCPItemText*> labels;
    for (int i = 0; i < plot->itemCount(); ++i) {
      if (auto* t = qobject_cast<QCPItemText*>(plot->item(i))) labels.push_back(t);
    }
    QCOMPARE(labels.size(), std::size_t{2});
    const double bin = rf ? bin_hz / 1000.0 : bin_hz;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      const double level = 20.0 * std::log10(kTones[i].amplitude * (kN - 1) / (4.0 * kN));
      const QPointF at = labels[i]->position->coords();
      const QString where = QStringLiteral("label %1 at (%2, %3), tone at (%4, %5)")
                                .arg(labels[i]->text())
                                .arg(at.x(), 0, 'f', 9)
                                .arg(at.y(), 0, 'f', 6)
                                .arg(truth[i], 0, 'f', 9)
                                .arg(level + 2.0, 0, 'f', 6);
      QVERIFY2(std::abs(at.x() - truth[i]) < 1e-4 * bin, qPrintable(where));
      QVERIFY2(std::abs(at.y() - (level + 2.0)) < 0.01, qPrintable(where));
    }
  }

 private:
  void set_text(const char* name, const QString& text) {
    window_->findChild<QLineEdit*>(QString::fromLatin1(name))->setText(text);
  }

  const quenlit::testing::VirtualCapture& capture_;
  bool portaudio_ok_;
  double fs_ = 0.0;  // the device's rate as PortAudio reports it
  std::unique_ptr<AudioAnalyzer> window_;
  QLabel* peak_label_ = nullptr;
};

int main(int argc, char** argv) {
  // The device and the temporary HOME come first: PortAudio reads the ALSA
  // configuration once, at initialisation, and Qt the settings location.
  quenlit::testing::VirtualCapture capture(frame_samples());
  quenlit::PortAudioSystem portaudio;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ExactTest test(capture, portaudio.ok());
  return QTest::qExec(&test, argc, argv);
}

#include "e2e_exact_test.moc"
