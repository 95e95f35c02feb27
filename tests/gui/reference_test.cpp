// The frozen reference trace and the delta readout against the live peaks,
// fed by a scripted input whose tones the tests move.
#include <qcustomplot.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cmath>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "app/audio_analyzer.h"
#include "support/isolated_gui_test.h"
#include "support/fake_backend.h"
#include "support/gui_helpers.h"

using quenlit::AudioAnalyzer;
using quenlit::testing::status_entries;

using quenlit::testing::FakeBackend;

namespace {

constexpr int kRate = 48000;
constexpr int kBins = 1024 / 2 + 1;  // fft_val 10
constexpr double kBinHz = 48000.0 / 1024.0;

// A window on one 48 kHz input playing two tones that a test may move or mute.
// Stored settings give N = 1024, 500..2500 Hz in view, no averaging over older
// frames, and the two loudest peaks in the status line.
class Rig {
 public:
  std::atomic<double> f1{1000.0}, a1{0.5};
  std::atomic<double> f2{1800.0}, a2{0.1};
  std::shared_ptr<FakeBackend> fake = std::make_shared<FakeBackend>();
  std::unique_ptr<AudioAnalyzer> window;

  Rig() {
    fake->device_list = {{0, "Fake input", 1, static_cast<double>(kRate)}};
    fake->source = [this](std::int64_t position, float* block, unsigned long frames) {
      const double w1 = 2.0 * std::numbers::pi * f1.load(), w2 = 2.0 * std::numbers::pi * f2.load();
      const double g1 = a1.load(), g2 = a2.load();
      for (unsigned long i = 0; i < frames; ++i) {
        const double t = static_cast<double>(position + static_cast<std::int64_t>(i)) / kRate;
        block[i] = static_cast<float>(g1 * std::sin(w1 * t) + g2 * std::sin(w2 * t));
      }
    };
    window = std::make_unique<AudioAnalyzer>(fake);
  }
  ~Rig() { window.reset(); }  // the stream thread reads the tones until then
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  AudioAnalyzer& w() { return *window; }
  QCPGraph* live() { return window->plot()->graph(0); }
  QCPGraph* reference() { return window->plot()->graph(1); }
  QString delta() { return label("delta_label"); }
  QString status() { return label("peak_label"); }
  void click(const char* button) {
    window->findChild<QPushButton*>(QString::fromLatin1(button))->click();
  }
  void set_rf(bool on) {
    window->findChild<QCheckBox*>(QStringLiteral("rf_check"))->setChecked(on);
  }
  void set_exact(bool on) {
    window->findChild<QCheckBox*>(QStringLiteral("exact_cb"))->setChecked(on);
  }
  void set_peaks(int n) {
    window->findChild<QSlider*>(QStringLiteral("num_peaks_slider"))->setValue(n);
  }

 private:
  QString label(const char* name) {
    return window->findChild<QLabel*>(QString::fromLatin1(name))->text();
  }
};

// Draws a spectrum captured wholly after this call, so that a tone just moved or
// muted shows without traces of the old one (frames in flight are skipped).
#define DRAW_FRESH(rig)                                                   \
  do {                                                                    \
    QTRY_VERIFY((rig).w().accumulator().latest() != nullptr);             \
    const std::uint64_t seen_ = (rig).w().accumulator().latest()->serial; \
    QTRY_VERIFY((rig).w().accumulator().latest()->serial > seen_ + 4);    \
    (rig).w().update_ui();                                                \
  } while (false)

using Points = std::vector<std::pair<double, double>>;

Points points(const QCPGraph* g) {
  Points out;
  for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it)
    out.emplace_back(it->key, it->value);
  return out;
}

double loudest_key(const Points& p) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < p.size(); ++i)
    if (p[i].second > p[best].second) best = i;
  return p.empty() ? 0.0 : p[best].first;
}

QStringList delta_entries(const QString& line) {
  const QString prefix = QStringLiteral("Delta: ");
  return line.startsWith(prefix) ? line.mid(prefix.size()).split(QStringLiteral(" | "))
                                 : QStringList{};
}

int decimals_of(const QString& number) {
  const qsizetype point = number.indexOf(u'.');
  return point < 0 ? 0 : static_cast<int>(number.size() - point - 1);
}

const QRegularExpression kSignedNumber(QStringLiteral("[+-]\\d"));

}  // namespace

class ReferenceTest : public QObject {
  Q_OBJECT

 public:
  explicit ReferenceTest(QString config) : config_(std::move(config)) {}

 private slots:
  void init();

  void freezeBeforeAnythingIsDrawnDoesNothing();
  void referenceStaysWhileLiveChangesAndFreezeReplacesIt();
  void referenceKeepsItsHzPositionsInRfMode();
  void clearWithAndWithoutReference();
  void deltaOfEqualTracesIsZero();
  void deltaFollowsMovedTones();
  void deltaSaysWhenNoReferencePeakInView();
  void exactDeltaPairsLikeWithLike();

 private:
  QString config_;
};

void ReferenceTest::init() {
  QFile f(config_ + QStringLiteral("/Quenlit.ini"));
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write("[General]\nfft_val=10\ncenter_hz=1500\nspan_hz=1000\navg_val=1\nnum_peaks=2\n");
}

void ReferenceTest::freezeBeforeAnythingIsDrawnDoesNothing() {
  Rig rig;
  rig.click("freeze_btn");
  QVERIFY(!rig.w().snapshot());
  rig.w().update_ui();
  QCOMPARE(rig.reference()->dataCount(), 0);
  QCOMPARE(rig.delta(), QStringLiteral("Delta: No Freeze Data"));

  // Once a spectrum is on screen the same button works.
  QTRY_VERIFY(rig.w().accumulator().buffered() > 0);
  rig.w().update_ui();
  rig.click("freeze_btn");
  QVERIFY(rig.w().snapshot());
  rig.w().update_ui();
  QCOMPARE(rig.reference()->dataCount(), kBins);
}

void ReferenceTest::referenceStaysWhileLiveChangesAndFreezeReplacesIt() {
  Rig rig;
  DRAW_FRESH(rig);
  const Points first_live = points(rig.live());
  rig.click("freeze_btn");
  rig.w().update_ui();
  const Points frozen = points(rig.reference());
  QCOMPARE(frozen.size(), std::size_t{kBins});
  QVERIFY(frozen == first_live);
  for (std::size_t k = 0; k < frozen.size(); ++k) QCOMPARE(frozen[k].first, k * kBinHz);
  QVERIFY(std::fabs(loudest_key(frozen) - 1000.0) < kBinHz);

  rig.f1 = 1500.0;
  DRAW_FRESH(rig);
  const Points moved_live = points(rig.live());
  QVERIFY(std::fabs(loudest_key(moved_live) - 1500.0) < kBinHz);
  QVERIFY(points(rig.reference()) == frozen);

  // A second Freeze takes what is on screen now.
  rig.click("freeze_btn");
  rig.w().update_ui();
  const Points second = points(rig.reference());
  QVERIFY(second == moved_live);
  QVERIFY(std::fabs(loudest_key(second) - 1500.0) < kBinHz);
}

void ReferenceTest::referenceKeepsItsHzPositionsInRfMode() {
  Rig rig;
  DRAW_FRESH(rig);
  rig.click("freeze_btn");
  rig.w().update_ui();
  const Points frozen = points(rig.reference());
  const Points audio_live = points(rig.live());
  QCOMPARE(frozen.size(), std::size_t{kBins});

  rig.set_rf(true);
  DRAW_FRESH(rig);
  QVERIFY(points(rig.reference()) == frozen);
  const Points rf_live = points(rig.live());
  QCOMPARE(rf_live.size(), audio_live.size());
  QVERIFY(rf_live.front().first != audio_live.front().first);  // the live trace moved to kHz

  const QString mismatch = rig.delta();
  QVERIFY2(mismatch.contains(QStringLiteral("kHz")), qPrintable(mismatch));
  QVERIFY2(!mismatch.contains(kSignedNumber), qPrintable(mismatch));

  // Back on the reference's own axis, the comparison resumes.
  rig.set_rf(false);
  DRAW_FRESH(rig);
  QVERIFY(points(rig.reference()) == frozen);
  QVERIFY2(rig.delta().contains(QStringLiteral(" Hz, ")), qPrintable(rig.delta()));
}

void ReferenceTest::clearWithAndWithoutReference() {
  Rig rig;
  rig.click("clear_btn");  // nothing drawn, nothing frozen
  QCOMPARE(rig.reference()->dataCount(), 0);
  QCOMPARE(rig.delta(), QStringLiteral("Delta: No Freeze Data"));

  DRAW_FRESH(rig);
  rig.click("clear_btn");  // a live trace, nothing frozen
  rig.w().update_ui();
  QCOMPARE(rig.reference()->dataCount(), 0);
  QCOMPARE(rig.delta(), QStringLiteral("Delta: No Freeze Data"));

  rig.click("freeze_btn");
  rig.w().update_ui();
  QCOMPARE(rig.reference()->dataCount(), kBins);
  QVERIFY2(rig.delta().contains(kSignedNumber), qPrintable(rig.delta()));

  rig.click("clear_btn");
  QVERIFY(!rig.w().snapshot());
  QCOMPARE(rig.reference()->dataCount(), 0);
  QCOMPARE(rig.delta(), QStringLiteral("Delta: No Freeze Data"));
  // Later ticks bring back neither.
  DRAW_FRESH(rig);
  QCOMPARE(rig.reference()->dataCount(), 0);
  QCOMPARE(rig.delta(), QStringLiteral("Delta: No Freeze Data"));

  rig.click("freeze_btn");
  rig.w().update_ui();
  QCOMPARE(rig.reference()->dataCount(), kBins);
}

void ReferenceTest::deltaOfEqualTracesIsZero() {
  // The input stops once a spectrum is buffered, so live and frozen stay one trace.
  Rig rig;
  rig.set_peaks(10);
  QTRY_VERIFY(rig.w().accumulator().buffered() > 0);
  rig.w().stop_stream();
  rig.w().accumulator().wait_idle();
  rig.w().update_ui();
  QCOMPARE(rig.delta(), QStringLiteral("Delta: No Freeze Data"));

  rig.click("freeze_btn");
  rig.w().update_ui();
  const QStringList live = status_entries(rig.status());
  QVERIFY2(live.size() >= 2, qPrintable(rig.status()));
  QCOMPARE(decimals_of(live.front()), 1);  // 46.9 Hz bins
  const QStringList entries = delta_entries(rig.delta());
  QCOMPARE(entries.size(), live.size());
  for (const QString& e : entries) QCOMPARE(e, QStringLiteral("+0.0 Hz, +0.00 dB"));
}

void ReferenceTest::deltaFollowsMovedTones() {
  Rig rig;
  DRAW_FRESH(rig);
  QCOMPARE(rig.delta(), QStringLiteral("Delta: No Freeze Data"));
  const QStringList frozen = status_entries(rig.status());
  QCOMPARE(frozen.size(), 2);
  rig.click("freeze_btn");

  // Fractions of a bin, the readout's everyday use: the louder tone up, the other down.
  rig.f1 = 1010.0;
  rig.f2 = 1785.0;
  DRAW_FRESH(rig);
  const QStringList live = status_entries(rig.status());
  QCOMPARE(live.size(), 2);
  const int prec = decimals_of(live.front());
  QCOMPARE(prec, 1);
  const QStringList entries = delta_entries(rig.delta());
  QCOMPARE(entries.size(), live.size());

  const QRegularExpression entry(
      QStringLiteral("^([+-]\\d+\\.\\d{%1}) Hz, ([+-]\\d+\\.\\d{2}) dB$").arg(prec));
  const double unit = std::pow(10.0, -prec);
  const double expected_shift[] = {10.0, -15.0};
  for (int i = 0; i < live.size(); ++i) {
    const QRegularExpressionMatch m = entry.match(entries[i]);
    QVERIFY2(m.hasMatch(), qPrintable(rig.delta()));
    const double dx = m.captured(1).toDouble();
    const double ddb = m.captured(2).toDouble();
    // Against the frozen peak this one moved from, both as printed.
    const double x = live[i].toDouble();
    double from = frozen.front().toDouble();
    for (const QString& f : frozen)
      if (std::fabs(f.toDouble() - x) < std::fabs(from - x)) from = f.toDouble();
    QVERIFY2(std::fabs(dx - (x - from)) <= unit * 1.001,
             qPrintable(QStringLiteral("%1 against %2 - %3").arg(entries[i], live[i]).arg(from)));
    QVERIFY2(std::fabs(dx - expected_shift[i]) < 5.0, qPrintable(entries[i]));
    QVERIFY2(std::fabs(ddb) < 1.5, qPrintable(entries[i]));  // same amplitudes
  }
}

void ReferenceTest::deltaSaysWhenNoReferencePeakInView() {
  // Frozen while the input is digitally silent: a flat trace without a single peak.
  Rig rig;
  rig.a1 = 0.0;
  rig.a2 = 0.0;
  DRAW_FRESH(rig);
  QVERIFY2(status_entries(rig.status()).isEmpty(), qPrintable(rig.status()));
  rig.click("freeze_btn");
  QVERIFY(rig.w().snapshot());

  rig.a1 = 0.5;
  rig.a2 = 0.1;
  DRAW_FRESH(rig);
  QCOMPARE(status_entries(rig.status()).size(), 2);
  const QString text = rig.delta();
  QVERIFY2(text.startsWith(QStringLiteral("Delta: ")), qPrintable(text));
  QVERIFY2(text != QStringLiteral("Delta: No Freeze Data"), qPrintable(text));
  QVERIFY2(!text.contains(kSignedNumber), qPrintable(text));
  QVERIFY2(text.contains(QStringLiteral("peak")), qPrintable(text));
}

// With "Exact" on, a live peak pairs only with one of the reference's own
// listed peaks within 2 bins, and both are read by the exact estimator.
void ReferenceTest::exactDeltaPairsLikeWithLike() {
  Rig rig;
  rig.set_exact(true);
  DRAW_FRESH(rig);
  rig.click("freeze_btn");

  // The louder tone moves 0.64 bin; the other goes 8.5 bins from where the
  // reference has its second peak, among the reference's side lobes.
  rig.f1 = 1030.0;
  rig.f2 = 2200.0;
  DRAW_FRESH(rig);
  QCOMPARE(status_entries(rig.status()), QStringList({"1030.0", "2200.0"}));
  // True levels: the same amplitude reads the same wherever it falls.
  QCOMPARE(delta_entries(rig.delta()), QStringList({"+30.0 Hz, +0.00 dB", "no match"}));

  // Off: the nearest reference maximum of any level, as before.
  rig.set_exact(false);
  rig.w().update_ui();
  const QStringList entries = delta_entries(rig.delta());
  QCOMPARE(entries.size(), 2);
  for (const QString& e : entries) QVERIFY2(e.contains(kSignedNumber), qPrintable(rig.delta()));
}

int main(int argc, char** argv) { return quenlit::testing::run_isolated<ReferenceTest>(argc, argv); }

#include "reference_test.moc"
