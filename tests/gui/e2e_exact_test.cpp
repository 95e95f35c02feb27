// "Exact" through the real PortAudio: two tones a third of a bin off their
// bins, where the parabola misses the printed digit, read at their true
// frequencies and levels, known from how the samples were made.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QtTest>
#include <cmath>
#include <cstdio>
#include <qcustomplot.h>
#include <string>
#include <vector>

#include "support/e2e_fixture.h"

using quenlit::testing::kFrame;
using quenlit::testing::kSettleMs;
using quenlit::testing::Tone;

namespace {

// The source repeats one frame of 1024 samples, so with 1024-point frames
// every frame holds exactly these samples: each tone has `cycles` cycles in it.
// At 44.1 kHz: 4018.0957 and 9631.8018 Hz, which the parabola reads as
// 4018.8 and 9631.2. The louder is the higher, so level order is not
// frequency order.
constexpr Tone kTones[] = {{223.65, 0.5, 1.1}, {93.3, 0.25, 0.3}};

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

}  // namespace

class ExactTest : public quenlit::testing::EndToEndTest {
  Q_OBJECT

 public:
  using EndToEndTest::EndToEndTest;

 private slots:
  void initTestCase() {
    OPEN_WINDOW();
    auto* exact = window_->findChild<QCheckBox*>(QStringLiteral("exact_cb"));
    peak_label_ = window_->findChild<QLabel*>(QStringLiteral("peak_label"));
    QVERIFY(exact && peak_label_);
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
    const double bin_hz = fs_ / kFrame;
    QStringList texts;
    std::vector<double> truth;
    for (const Tone& t : kTones) {
      const double hz = t.cycles * bin_hz;
      // No true frequency within a hair of a rounding boundary (the same
      // distance in kHz, with the whole-hertz Center).
      const double tenths = hz * 10.0;
      QVERIFY2(std::abs(tenths - std::floor(tenths) - 0.5) > 0.2, "choose other tones");
      truth.push_back(rf ? 540.0 + 7.0 - hz / 1000.0 : hz);
      texts << QString::fromStdString(fixed(truth.back(), decimals));
    }
    const QString line = QStringLiteral("PEAKS (by Amp): ") + texts.join(QStringLiteral(" | "));
    QTRY_COMPARE_WITH_TIMEOUT(peak_label_->text(), line, kSettleMs);
    QCOMPARE(window_->fs(), static_cast<int>(fs_));
    // The frames keep the complex bins around both listed peaks, by their
    // frame bins whichever way the axis runs.
    const auto kept = [this] {
      const auto mean = window_->accumulator().latest();
      return mean ? mean->bins.centres : std::vector<std::uint32_t>{};
    };
    QTRY_COMPARE_WITH_TIMEOUT(kept(), (std::vector<std::uint32_t>{93, 224}), kSettleMs);

    // Each label at its tone within 1e-4 bin, 2 dB above the level the tone
    // reads centred on a bin.
    const std::vector<QCPItemText*> labels = quenlit::testing::peak_labels(*window_->plot());
    QCOMPARE(labels.size(), std::size_t{2});
    const double bin = rf ? bin_hz / 1000.0 : bin_hz;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      const double level = quenlit::testing::on_bin_level_db(kTones[i].amplitude);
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
  QLabel* peak_label_ = nullptr;
};

int main(int argc, char** argv) {
  return quenlit::testing::run_end_to_end<ExactTest>(argc, argv,
                                                    quenlit::testing::tone_samples(kTones));
}

#include "e2e_exact_test.moc"
