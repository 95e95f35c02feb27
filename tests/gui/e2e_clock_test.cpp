// Calibrating the sound card's clock through the real PortAudio: two tones
// played by a card whose clock runs 50 ppm fast, Calibrate on one, and with
// the exact estimator the other then reads its true frequency, in audio and
// in RF mode.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <qcustomplot.h>
#include <vector>

#include "analysis/number.h"
#include "app/audio_analyzer.h"
#include "capture/portaudio_backend.h"
#include "support/gui_helpers.h"
#include "support/modal_script.h"
#include "support/virtual_capture.h"

using quenlit::AudioAnalyzer;
using quenlit::testing::control;
using quenlit::testing::status_entries;

namespace {

// The rate PortAudio reports for the virtual device.
constexpr double kRate = 44100.0;
// One 1024-point frame, played round and round: every frame holds exactly
// these samples.
constexpr int kN = 1024;
constexpr double kClockPpm = 50.0;

struct Tone {
  double true_hz;
  double amplitude;
  double phase;
};
// The tone calibrated on, and the one checked; both far from each other and
// from the ends of the band, so that neither pulls the other's reading. The
// card sees them between bins (0.09 and 0.28 bin past a centre).
constexpr Tone kKnown{5000.0, 0.25, 0.4};
constexpr Tone kChecked{15000.0, 0.5, 1.3};

// A card that runs fast by kClockPpm sees a true f at f / (1 + ppm 1e-6) of
// its nominal rate.
std::vector<float> frame_samples() {
  std::vector<float> frame(kN);
  for (int n = 0; n < kN; ++n) {
    double v = 0.0;
    for (const Tone& t : {kKnown, kChecked}) {
      const double seen_hz = t.true_hz / (1.0 + kClockPpm * 1e-6);
      v += t.amplitude * std::sin(2.0 * std::numbers::pi * seen_hz * n / kRate + t.phase);
    }
    frame[n] = static_cast<float>(v);
  }
  return frame;
}

std::optional<double> number(const QString& text) {
  return quenlit::read_number(text.toStdString());
}

// The first status entry, while it is within `tolerance` of `expected`.
bool loudest_near(const AudioAnalyzer& w, double expected, double tolerance) {
  const std::optional<double> v = number(status_entries(w).value(0));
  return v && std::abs(*v - expected) <= tolerance;
}

}  // namespace

class ClockTest : public QObject {
  Q_OBJECT

 public:
  ClockTest(const quenlit::testing::VirtualCapture& capture, bool portaudio_ok)
      : capture_(capture), portaudio_ok_(portaudio_ok) {}

 private slots:
  void initTestCase() {
    QVERIFY2(portaudio_ok_, "Pa_Initialize failed");
    window_ = std::make_unique<AudioAnalyzer>();
    auto* device_box = control<QComboBox>(*window_, "device_box");
    const int item = device_box->findText(QString::fromStdString(capture_.device_name()),
                                          Qt::MatchExactly | Qt::MatchCaseSensitive);
    QVERIFY2(item >= 0, "the virtual device is not in the device list");
    QCOMPARE(quenlit::PortAudioBackend().device(device_box->itemData(item).toInt())
                 .default_sample_rate,
             kRate);
    device_box->setCurrentIndex(item);
    control<QSlider>(*window_, "fft_slider")->setValue(10);
    QCOMPARE(window_->fft_len(), kN);
    // The estimator whose digits are true; the parabola's bias alone would
    // be up to 0.7 Hz at these bins.
    control<QCheckBox>(*window_, "exact_cb")->setChecked(true);
    set_text("nrf_input", QStringLiteral("5000"));
    set_text("drf_input", QStringLiteral("5000"));
    set_text("crf_input", QStringLiteral("540"));
  }

  void cleanupTestCase() { window_.reset(); }

  void calibrateOnOneToneAndReadTheOther_data() {
    QTest::addColumn<QString>("mode");  // empty: audio
    QTest::addColumn<double>("checked");  // where the checked tone truly is, in the axis unit
    QTest::addColumn<double>("unit");     // one unit of the last printed digit

    // Centre 14 kHz on Current 540 kHz.
    QTest::newRow("audio") << "" << kChecked.true_hz << 0.1;
    QTest::newRow("USB") << "USB" << 541.0 << 1e-4;
    QTest::newRow("LSB") << "LSB" << 539.0 << 1e-4;
  }

  void calibrateOnOneToneAndReadTheOther() {
    QFETCH(QString, mode);
    QFETCH(double, checked);
    QFETCH(double, unit);
    const bool rf = !mode.isEmpty();
    auto* ppm = control<QLineEdit>(*window_, "ppm_input");
    ppm->setText(QStringLiteral("0"));
    if (rf) control<QComboBox>(*window_, "mode_box")->setCurrentText(mode);
    control<QCheckBox>(*window_, "rf_check")->setChecked(rf);

    // The known tone alone in view, where the fast clock puts it: 5000 Hz
    // read as 4999.75 Hz.
    set_text("center_input", QStringLiteral("5000"));
    set_text("span_input", QStringLiteral("1000"));
    const double seen_known = kKnown.true_hz / (1.0 + kClockPpm * 1e-6);
    const double known_at = rf ? 540.0 + (mode == QStringLiteral("USB") ? 1 : -1) *
                                             (seen_known - kKnown.true_hz) / 1000.0
                               : seen_known;
    QTRY_VERIFY2_WITH_TIMEOUT(loudest_near(*window_, known_at, unit),
                              qPrintable(control<QLabel>(*window_, "peak_label")->text()), 10000);

    const std::vector<quenlit::testing::ModalSeen> seen = quenlit::testing::answer_modals(
        [&] { control<QPushButton>(*window_, "cal_btn")->click(); }, {QStringLiteral("5000")});
    QVERIFY2(seen.size() == 1 && seen[0].input,
             qPrintable(seen.empty() ? QString() : seen.back().label));
    // Offered in audio Hz, in RF mode too.
    const std::optional<double> offered = number(seen[0].value);
    QVERIFY2(offered && std::abs(*offered - seen_known) <= 0.1, qPrintable(seen[0].value));
    const std::optional<double> found = number(ppm->text());
    QVERIFY2(found && std::abs(*found - kClockPpm) <= 0.01, qPrintable(ppm->text()));

    // The other tone, 10 kHz away: its true frequency.
    set_text("center_input", rf ? QStringLiteral("14000") : QStringLiteral("15000"));
    set_text("span_input", QStringLiteral("1500"));
    QTRY_VERIFY2_WITH_TIMEOUT(loudest_near(*window_, checked, unit),
                              qPrintable(control<QLabel>(*window_, "peak_label")->text()), 10000);
    // And the unrounded position on the plot: within 0.01 ppm, where the
    // clock's error was 50 ppm (0.75 Hz).
    const QCustomPlot* plot = window_->plot();
    std::optional<double> label_at;
    for (int i = 0; i < plot->itemCount() && !label_at; ++i) {
      if (auto* t = qobject_cast<QCPItemText*>(plot->item(i))) label_at = t->position->key();
    }
    QVERIFY(label_at);
    const double hz_off = (*label_at - checked) * (rf ? 1000.0 : 1.0);
    QVERIFY2(std::abs(hz_off) <= kChecked.true_hz * 0.01e-6,
             qPrintable(QStringLiteral("%1 Hz off").arg(hz_off)));
  }

 private:
  void set_text(const char* name, const QString& text) {
    control<QLineEdit>(*window_, name)->setText(text);
  }

  const quenlit::testing::VirtualCapture& capture_;
  bool portaudio_ok_;
  std::unique_ptr<AudioAnalyzer> window_;
};

int main(int argc, char** argv) {
  // The device and the temporary HOME come first: PortAudio reads the ALSA
  // configuration once, at initialisation, and Qt the settings location.
  quenlit::testing::VirtualCapture capture(frame_samples());
  quenlit::PortAudioSystem portaudio;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ClockTest test(capture, portaudio.ok());
  return QTest::qExec(&test, argc, argv);
}

#include "e2e_clock_test.moc"
