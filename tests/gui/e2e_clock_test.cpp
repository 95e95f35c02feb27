// Calibrating the sound card's clock through the real PortAudio: two tones
// played by a card whose clock runs 50 ppm fast, Calibrate on one, and with
// the exact estimator the other then reads its true frequency, in audio and
// in RF mode.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <cmath>
#include <optional>
#include <qcustomplot.h>
#include <vector>

#include "analysis/number.h"
#include "support/e2e_fixture.h"
#include "support/gui_helpers.h"
#include "support/modal_script.h"

using quenlit::AudioAnalyzer;
using quenlit::testing::control;
using quenlit::testing::kFrame;
using quenlit::testing::kSettleMs;
using quenlit::testing::status_entries;

namespace {

// The rate PortAudio reports for the virtual device.
constexpr double kRate = 44100.0;
constexpr double kClockPpm = 50.0;

struct ClockTone {
  double true_hz;
  double amplitude;
  double phase;
};
// The tone calibrated on, and the one checked; both far from each other and
// from the ends of the band, so that neither pulls the other's reading. The
// card sees them between bins (0.09 and 0.28 bin past a centre).
constexpr ClockTone kKnown{5000.0, 0.25, 0.4};
constexpr ClockTone kChecked{15000.0, 0.5, 1.3};

// A card that runs fast by kClockPpm sees a true f at f / (1 + ppm 1e-6) of
// its nominal rate. Every 1024-point frame holds exactly these samples.
std::vector<float> frame_samples() {
  std::vector<quenlit::testing::Tone> tones;
  for (const ClockTone& t : {kKnown, kChecked}) {
    const double seen_hz = t.true_hz / (1.0 + kClockPpm * 1e-6);
    tones.push_back({seen_hz * kFrame / kRate, t.amplitude, t.phase});
  }
  return quenlit::testing::tone_samples(tones);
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

class ClockTest : public quenlit::testing::EndToEndTest {
  Q_OBJECT

 public:
  using EndToEndTest::EndToEndTest;

 private slots:
  void initTestCase() {
    OPEN_WINDOW();
    QCOMPARE(fs_, kRate);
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
                              qPrintable(control<QLabel>(*window_, "peak_label")->text()),
                              kSettleMs);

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
                              qPrintable(control<QLabel>(*window_, "peak_label")->text()),
                              kSettleMs);
    // And the unrounded position on the plot: within 0.01 ppm, where the
    // clock's error was 50 ppm (0.75 Hz).
    const std::vector<QCPItemText*> labels = quenlit::testing::peak_labels(*window_->plot());
    std::optional<double> label_at;
    if (!labels.empty()) label_at = labels.front()->position->key();
    QVERIFY(label_at);
    const double hz_off = (*label_at - checked) * (rf ? 1000.0 : 1.0);
    QVERIFY2(std::abs(hz_off) <= kChecked.true_hz * 0.01e-6,
             qPrintable(QStringLiteral("%1 Hz off").arg(hz_off)));
  }
};

int main(int argc, char** argv) {
  return quenlit::testing::run_end_to_end<ClockTest>(argc, argv, frame_samples());
}

#include "e2e_clock_test.moc"
