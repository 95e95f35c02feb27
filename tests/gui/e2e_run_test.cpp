// A measurement run through the real PortAudio: a tone of known frequency from
// a virtual capture device, logged by the "Log" button, and the file's
// frequencies checked against the tone itself.

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest>
#include <cmath>
#include <vector>

#include "run/measurement_run.h"
#include "support/e2e_fixture.h"
#include "support/gui_helpers.h"

using quenlit::AudioAnalyzer;
using quenlit::testing::control;
using quenlit::testing::kFrame;
using quenlit::testing::kSettleMs;

namespace {

// The source repeats one period of 1024 samples, so with 1024-point frames
// every frame holds exactly this tone, 75.7 cycles long: 0.3 bin from a bin
// centre, where the parabola is least exact.
constexpr quenlit::testing::Tone kTone{75.7, 0.5, 0.4};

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

class RunEndToEndTest : public quenlit::testing::EndToEndTest {
  Q_OBJECT

 public:
  using EndToEndTest::EndToEndTest;

 private slots:
  void initTestCase() {
    // The documents folder lies in the device's temporary HOME.
    QVERIFY(QDir::homePath() != QStringLiteral("/root"));
    QCOMPARE(quenlit::default_run_folder(),
             QDir::homePath() + QStringLiteral("/Documents/Quenlit"));

    OPEN_WINDOW();
    control<QSlider>(*window_, "num_peaks_slider")->setValue(3);
    set_text("center_input", QString::number(tone(), 'f', 0));
    set_text("span_input", QStringLiteral("300"));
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
        kSettleMs);

    auto* log = control<QPushButton>(window, "log_btn");
    auto* track = control<QLabel>(window, "track_label");
    log->click();
    QVERIFY(log->isChecked());
    const QString name = track->text().section(QStringLiteral(" | "), -1);
    const QString path = QDir(quenlit::default_run_folder()).filePath(name);
    QVERIFY2(QFile::exists(path), qPrintable(path));
    // The window's own 50 ms refresh writes the rows.
    QTRY_VERIFY_WITH_TIMEOUT(rows_of(path, nullptr).size() >= 15, kSettleMs);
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
    const double tolerance = bins * fs_ / kFrame + 0.05;
    const double level = quenlit::testing::on_bin_level_db(kTone.amplitude);
    int spectra = 0;
    double last_elapsed = -1.0;
    for (const QStringList& r : rows) {
      QCOMPARE(r.size(), 8);
      QCOMPARE(r[7], QString());  // no rig, no dial
      // Each reading's uncertainty in Hz: under a bin, and for the parabola
      // never under its own bias of up to 0.016 bin.
      const double bin_hz = fs_ / kFrame;
      QVERIFY2(r[6].toDouble() > (exact ? 0.0 : 0.009 * bin_hz) && r[6].toDouble() < bin_hz,
               qPrintable(r[6]));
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
  double tone() const { return kTone.cycles * fs_ / kFrame; }
};

int main(int argc, char** argv) {
  return quenlit::testing::run_end_to_end<RunEndToEndTest>(
      argc, argv, quenlit::testing::tone_samples({kTone}));
}

#include "e2e_run_test.moc"
