// A frequency measuring test through the real PortAudio: a reference and an
// unknown carrier played by a sound card whose clock runs 50 ppm fast, the
// reference pinned with Ctrl+Shift+click and the unknown with Ctrl+click, the
// clock correction and the reference's true frequency typed in; the corrected
// unknown then reads the unknown's true frequency.

#include <QCheckBox>
#include <QLabel>
#include <QTableWidget>
#include <QtTest>
#include <cmath>
#include <optional>
#include <qcustomplot.h>
#include <vector>

#include "analysis/number.h"
#include "run/tracks_panel.h"
#include "support/e2e_fixture.h"
#include "support/gui_helpers.h"

using quenlit::AudioAnalyzer;
using quenlit::testing::control;
using quenlit::testing::kFrame;
using quenlit::testing::kSettleMs;
using quenlit::testing::status_entries;

namespace {

// The rate PortAudio reports for the virtual device.
constexpr double kRate = 44100.0;
constexpr double kClockPpm = 50.0;
// True frequencies; the card sees each between bins, 52 bins apart.
constexpr double kReferenceHz = 5000.0;
constexpr double kUnknownHz = 7250.3;

double seen_hz(double true_hz) { return true_hz / (1.0 + kClockPpm * 1e-6); }

std::vector<float> frame_samples() {
  return quenlit::testing::tone_samples({{seen_hz(kReferenceHz) * kFrame / kRate, 0.3, 0.2},
                                         {seen_hz(kUnknownHz) * kFrame / kRate, 0.1, 1.1}});
}

std::optional<double> number(const QString& text) {
  return quenlit::read_number(text.toStdString());
}

}  // namespace

class TracksEndToEndTest : public quenlit::testing::EndToEndTest {
  Q_OBJECT

 public:
  using EndToEndTest::EndToEndTest;

 private slots:
  void cleanupTestCase() { window_.reset(); }

  void correctedUnknownReadsItsTrueFrequency() {
    OPEN_WINDOW();
    QCOMPARE(fs_, kRate);
    AudioAnalyzer& w = *window_;
    control<QCheckBox>(w, "exact_cb")->setChecked(true);
    set_text("ppm_input", QStringLiteral("50"));
    set_text("center_input", QStringLiteral("6000"));
    set_text("span_input", QStringLiteral("2000"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY2_WITH_TIMEOUT(status_entries(w).size() >= 2 &&
                                  status_entries(w).contains(QStringLiteral("5000.0")),
                              qPrintable(control<QLabel>(w, "peak_label")->text()), kSettleMs);
    w.plot()->replot();  // the axes laid out, so that pixels map to Hz
    const auto click = [&](double hz, Qt::KeyboardModifiers mods) {
      const int x = static_cast<int>(std::lround(w.plot()->xAxis->coordToPixel(hz)));
      QTest::mouseClick(w.plot(), Qt::LeftButton, mods, QPoint(x, w.plot()->height() / 2));
    };
    click(kReferenceHz, Qt::ControlModifier | Qt::ShiftModifier);
    click(kUnknownHz, Qt::ControlModifier);
    auto* table = control<QTableWidget>(w, "tracks_table");
    QCOMPARE(table->rowCount(), 2);
    table->item(0, quenlit::kColTrue)->setText(QStringLiteral("5000"));

    const auto cell = [&](int row, int column) { return table->item(row, column)->text(); };
    QTRY_VERIFY2_WITH_TIMEOUT(number(cell(1, quenlit::kColCount)).value_or(0) >= 20,
                              qPrintable(cell(1, quenlit::kColCount)), kSettleMs);
    // Clean tones 52 bins apart with the exact estimator: well within 0.02 Hz.
    // Without the clock correction the unknown would read 0.36 Hz low and the
    // corrected one 0.11 Hz low.
    const struct {
      int row, column;
      double want;
    } checks[] = {{0, quenlit::kColMean, kReferenceHz},
                  {1, quenlit::kColMean, kUnknownHz},
                  {1, quenlit::kColDiffMean, kUnknownHz - kReferenceHz},
                  {1, quenlit::kColCorrected, kUnknownHz}};
    for (const auto& c : checks) {
      const std::optional<double> v = number(cell(c.row, c.column));
      QVERIFY2(v && std::abs(*v - c.want) <= 0.02,
               qPrintable(QStringLiteral("row %1 column %2: %3").arg(c.row).arg(c.column).arg(cell(c.row, c.column))));
    }
    QCOMPARE(cell(0, quenlit::kColMissing), QStringLiteral("0"));
    QCOMPARE(cell(1, quenlit::kColMissing), QStringLiteral("0"));
  }
};

int main(int argc, char** argv) {
  return quenlit::testing::run_end_to_end<TracksEndToEndTest>(argc, argv, frame_samples());
}

#include "e2e_tracks_test.moc"
