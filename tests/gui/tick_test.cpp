// The refresh tick: trace, visible window, peak readout and labels, Y range,
// on spectra captured from a scripted backend.

#include <qcustomplot.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "app/audio_analyzer.h"
#include "support/isolated_gui_test.h"
#include "support/stopped_capture.h"
#include "support/fake_backend.h"
#include "support/gui_helpers.h"

using quenlit::AudioAnalyzer;
using quenlit::testing::control;
using quenlit::testing::status_entries;

using quenlit::DeviceInfo;
using quenlit::testing::FakeBackend;

namespace {

constexpr int kRate = 48000;
constexpr int kBins = 1024 / 2 + 1;  // fft_slider 10

struct Tone {
  double hz;
  double amplitude;
};

// 700 Hz loudest, then 2800 Hz, then 1500 Hz. At N = 1024 (46.875 Hz bins) they
// sit 0.07 and 0.27 bins below a bin centre and on one, so refinement shows.
FakeBackend::Source three_tones() {
  return [](std::int64_t position, float* block, unsigned long frames) {
    static constexpr Tone tones[] = {{700.0, 1.0}, {2800.0, 0.1}, {1500.0, 0.01}};
    for (unsigned long i = 0; i < frames; ++i) {
      const double t = static_cast<double>(position + static_cast<std::int64_t>(i)) / kRate;
      double v = 0.0;
      for (const Tone& tone : tones) v += tone.amplitude * std::sin(2.0 * std::numbers::pi * tone.hz * t);
      block[i] = static_cast<float>(v);
    }
  };
}

FakeBackend::Source silence() {
  return [](std::int64_t, float* block, unsigned long frames) {
    std::fill(block, block + frames, 0.0f);
  };
}

QList<QCPItemText*> labels(const AudioAnalyzer& window) {
  QList<QCPItemText*> out;
  for (int i = 0; i < window.plot()->itemCount(); ++i) {
    if (auto* t = qobject_cast<QCPItemText*>(window.plot()->item(i))) out << t;
  }
  return out;
}

QStringList label_texts(const AudioAnalyzer& window) {
  QStringList out;
  for (QCPItemText* t : labels(window)) out << t->text();
  return out;
}

struct Rig : quenlit::testing::StoppedCapture {
  explicit Rig(FakeBackend::Source source, long blocks = -1)
      : StoppedCapture(std::move(source), kRate, blocks) {}
};

}  // namespace

class TickTest : public QObject {
  Q_OBJECT

 public:
  explicit TickTest(QString settings_root) : settings_root_(std::move(settings_root)) {}

 private slots:
  void init();

  void nothingIsDrawnBeforeTheFirstSpectrum();
  void tonesAreTracedAndListedLoudestFirst();
  void switchingTheAxisBackRedrawsTheSameMean();
  void slidersSetReadoutsAndCounts();
  void spanFieldSetsTheVisibleWindow_data();
  void spanFieldSetsTheVisibleWindow();
  void rfModeDrawsAscendingKilohertzWithShortLabels_data();
  void rfModeDrawsAscendingKilohertzWithShortLabels();
  void autoYFitsTheVisiblePoints_data();
  void autoYFitsTheVisiblePoints();
  void verticalLabelsTurnAtTheNextTick();
  void exactPlacesTonesAtTheirTrueFrequencyAndLevel_data();
  void exactPlacesTonesAtTheirTrueFrequencyAndLevel();
  void silenceDrawsAFiniteFloor();

 private:
  QString settings_root_;
  int settings_serial_ = 0;
};

void TickTest::init() {
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                     settings_root_ + QStringLiteral("/%1").arg(++settings_serial_));
}

void TickTest::nothingIsDrawnBeforeTheFirstSpectrum() {
  Rig rig(three_tones(), 0);  // the stream opens but delivers nothing
  AudioAnalyzer& w = *rig.window;
  QTRY_COMPARE(rig.fake->opened, 1);
  const QCPRange x_before = w.plot()->xAxis->range();
  w.update_ui();
  w.update_ui();
  QCOMPARE(w.plot()->graph(0)->dataCount(), 0);
  QCOMPARE(w.plot()->itemCount(), 0);
  QCOMPARE(w.plot()->xAxis->range(), x_before);
  QCOMPARE(control<QLabel>(w, "peak_label")->text(), QStringLiteral("Analyzing..."));
  QCOMPARE(control<QLabel>(w, "active_avg_label")->text(), QStringLiteral("(Buf: 0)"));
}

// The audio trace may share its points with the published mean: drawing the RF
// axis must not write into them, or the audio axis would come back in kHz.
void TickTest::switchingTheAxisBackRedrawsTheSameMean() {
  Rig rig(three_tones());
  AudioAnalyzer& w = *rig.window;
  CAPTURE(rig);
  auto keys = [&] {
    std::vector<double> out;
    for (auto it = w.plot()->graph(0)->data()->constBegin();
         it != w.plot()->graph(0)->data()->constEnd(); ++it)
      out.push_back(it->key);
    return out;
  };
  w.update_ui();
  const std::vector<double> audio = keys();
  QCOMPARE(audio.size(), std::size_t{kBins});
  for (std::size_t k = 0; k < audio.size(); ++k) QCOMPARE(audio[k], k * kRate / 1024.0);

  auto* rf = control<QCheckBox>(w, "rf_check");
  for (const char* mode : {"LSB", "USB"}) {
    control<QComboBox>(w, "mode_box")->setCurrentText(QString::fromLatin1(mode));
    rf->setChecked(true);
    w.update_ui();
    QVERIFY(keys() != audio);
    rf->setChecked(false);
    w.update_ui();
    QCOMPARE(keys(), audio);
  }
}

void TickTest::tonesAreTracedAndListedLoudestFirst() {
  Rig rig(three_tones());
  AudioAnalyzer& w = *rig.window;
  rig.set_text("center_input", QStringLiteral("1750"));
  rig.set_text("span_input", QStringLiteral("1250"));
  CAPTURE(rig);
  w.update_ui();

  QCOMPARE(w.plot()->graph(0)->dataCount(), kBins);
  QCOMPARE(w.current_trace().x->size(), std::size_t{kBins});
  QCOMPARE(w.plot()->xAxis->range(), QCPRange(500.0, 3000.0));

  const QStringList entries = status_entries(w);
  QVERIFY2(entries.size() >= 3, qPrintable(entries.join(QStringLiteral(" | "))));
  // Refined to a fraction of the 46.875 Hz bin, one decimal.
  const double expected[] = {700.0, 2800.0, 1500.0};
  for (int i = 0; i < 3; ++i) {
    bool ok = false;
    const double hz = entries[i].toDouble(&ok);
    QVERIFY2(ok && std::abs(hz - expected[i]) < 2.0, qPrintable(entries[i]));
    QCOMPARE(entries[i].section(QLatin1Char('.'), 1).size(), 1);
  }
  // Audio mode: each label is its peak's status text, at the peak.
  QCOMPARE(label_texts(w), entries);
  const QList<QCPItemText*> items = labels(w);
  QCOMPARE(items.size(), w.plot()->itemCount());
  for (int i = 0; i < 3; ++i) {
    QVERIFY(std::abs(items[i]->position->key() - expected[i]) < 2.0);
  }
}

void TickTest::slidersSetReadoutsAndCounts() {
  Rig rig(three_tones());
  AudioAnalyzer& w = *rig.window;
  rig.set_text("center_input", QStringLiteral("1750"));
  rig.set_text("span_input", QStringLiteral("1250"));
  CAPTURE(rig);
  auto* buf_label = control<QLabel>(w, "active_avg_label");
  w.update_ui();
  const std::size_t n = w.accumulator().buffered();
  QVERIFY(n >= 3);
  QCOMPARE(buf_label->text(), QStringLiteral("(Buf: %1)").arg(n));

  control<QSlider>(w, "num_peaks_slider")->setValue(2);
  w.update_ui();
  QCOMPARE(control<QLabel>(w, "peak_val_label")->text(), QStringLiteral("2"));
  QCOMPARE(status_entries(w).size(), 2);
  QCOMPARE(labels(w).size(), 2);
  QVERIFY(std::abs(status_entries(w).first().toDouble() - 700.0) < 2.0);

  control<QSlider>(w, "avg_slider")->setValue(3);
  w.update_ui();
  QCOMPARE(control<QLabel>(w, "avg_val_label")->text(), QStringLiteral("3"));
  // A lowered count trims the buffer without waiting for another frame.
  QTRY_COMPARE(w.accumulator().buffered(), std::size_t{3});
  w.update_ui();
  QCOMPARE(buf_label->text(), QStringLiteral("(Buf: 3)"));
  QCOMPARE(w.accumulator().latest()->count, std::size_t{3});
}

void TickTest::spanFieldSetsTheVisibleWindow_data() {
  QTest::addColumn<QString>("span");
  QTest::addColumn<QString>("x_range");  // "set" to lower..upper, "kept" as the user left it, or "any"
  QTest::addColumn<double>("lower");
  QTest::addColumn<double>("upper");
  QTest::addColumn<bool>("peaks");

  // Centre 1750 Hz throughout.
  QTest::newRow("covering all three tones") << "1250" << "set" << 500.0 << 3000.0 << true;
  QTest::newRow("empty is 100") << "" << "set" << 1650.0 << 1850.0 << false;
  QTest::newRow("unreadable") << "abc" << "kept" << 0.0 << 0.0 << true;
  QTest::newRow("comma decimal is unreadable") << "1,5" << "kept" << 0.0 << 0.0 << true;
  QTest::newRow("negative: an empty window") << "-1250" << "any" << 0.0 << 0.0 << false;
}

void TickTest::spanFieldSetsTheVisibleWindow() {
  QFETCH(QString, span);
  QFETCH(QString, x_range);
  QFETCH(double, lower);
  QFETCH(double, upper);
  QFETCH(bool, peaks);

  Rig rig(three_tones());
  AudioAnalyzer& w = *rig.window;
  rig.set_text("center_input", QStringLiteral("1750"));
  rig.set_text("span_input", QStringLiteral("1250"));
  CAPTURE(rig);
  w.update_ui();
  QVERIFY(!labels(w).isEmpty());  // something to keep or take away

  rig.set_text("span_input", span);
  w.plot()->xAxis->setRange(123.0, 456.0);  // the user has panned
  w.update_ui();
  if (x_range == "set") QCOMPARE(w.plot()->xAxis->range(), QCPRange(lower, upper));
  if (x_range == "kept") QCOMPARE(w.plot()->xAxis->range(), QCPRange(123.0, 456.0));
  if (peaks) {
    QVERIFY(!status_entries(w).isEmpty());
    QCOMPARE(label_texts(w), status_entries(w));
  } else {
    // Nothing in the window: the line names no peak and no label is left over.
    QCOMPARE(control<QLabel>(w, "peak_label")->text(), QStringLiteral("PEAKS (by Amp): "));
    QCOMPARE(w.plot()->itemCount(), 0);
  }
}

void TickTest::rfModeDrawsAscendingKilohertzWithShortLabels_data() {
  QTest::addColumn<QString>("mode");
  QTest::addColumn<QList<double>>("khz");  // the three tones, loudest first

  // Nominal = deviated: no correction. The centre 2 kHz sits on "Current" 540 kHz.
  QTest::newRow("LSB") << "LSB" << QList<double>{541.3, 539.2, 540.5};
  QTest::newRow("USB") << "USB" << QList<double>{538.7, 540.8, 539.5};
}

void TickTest::rfModeDrawsAscendingKilohertzWithShortLabels() {
  QFETCH(QString, mode);
  QFETCH(QList<double>, khz);

  Rig rig(three_tones());
  AudioAnalyzer& w = *rig.window;
  rig.set_text("center_input", QStringLiteral("2000"));
  rig.set_text("span_input", QStringLiteral("1500"));
  rig.set_text("nrf_input", QStringLiteral("5000"));
  rig.set_text("drf_input", QStringLiteral("5000"));
  rig.set_text("crf_input", QStringLiteral("540"));
  auto* mode_box = control<QComboBox>(w, "mode_box");
  mode_box->setCurrentIndex(mode_box->findText(mode));
  control<QCheckBox>(w, "rf_check")->setChecked(true);
  CAPTURE(rig);
  w.update_ui();

  const std::vector<double>& x = *w.current_trace().x;
  QCOMPARE(x.size(), std::size_t{kBins});
  QVERIFY(std::is_sorted(x.begin(), x.end()));
  const double base = mode == "LSB" ? 542.0 : 538.0;
  const double far_end = mode == "LSB" ? base - 24.0 : base + 24.0;  // Nyquist, 24 kHz
  QCOMPARE(std::min(x.front(), x.back()), std::min(base, far_end));
  QCOMPARE(std::max(x.front(), x.back()), std::max(base, far_end));
  QCOMPARE(w.plot()->xAxis->range(), QCPRange(538.5, 541.5));

  const QStringList entries = status_entries(w);
  QVERIFY2(entries.size() >= 3, qPrintable(entries.join(QStringLiteral(" | "))));
  QStringList expected_labels;
  for (int i = 0; i < entries.size(); ++i) {
    const QString& e = entries[i];
    // Four decimals for a 0.046875 kHz bin; the status line keeps the full text.
    QCOMPARE(e.section(QLatin1Char('.'), 1).size(), 4);
    if (i < 3) QVERIFY2(std::abs(e.toDouble() - khz[i]) < 0.002, qPrintable(e));
    expected_labels << (e.startsWith(QStringLiteral("540.")) ? e.mid(3) : e);
  }
  const QStringList drawn = label_texts(w);
  QCOMPARE(drawn, expected_labels);
  // The tone on the tuned kHz keeps only its decimals; the others are whole.
  const int tuned = mode == "LSB" ? 2 : 1;
  QVERIFY2(QRegularExpression(QStringLiteral("^\\.\\d{4}$")).match(drawn[tuned]).hasMatch(),
           qPrintable(drawn[tuned]));
  for (int i = 0; i < 3; ++i) {
    if (i != tuned) QCOMPARE(drawn[i], entries[i]);
  }
}

void TickTest::autoYFitsTheVisiblePoints_data() {
  QTest::addColumn<bool>("silent");
  QTest::addColumn<double>("center");
  QTest::addColumn<double>("span");
  QTest::addColumn<bool>("fits");

  QTest::newRow("three tones") << false << 1750.0 << 1250.0 << true;
  QTest::newRow("one tone") << false << 700.0 << 100.0 << true;
  // Auto follows the window only while it holds a peak: a window on a slope
  // or on a flat floor has points but no peak, and keeps its range.
  // Bins 16 and 17 only, on the falling side of the 700 Hz lobe.
  QTest::newRow("slope without a peak") << false << 760.0 << 40.0 << false;
  QTest::newRow("silence") << true << 1000.0 << 500.0 << false;
}

void TickTest::autoYFitsTheVisiblePoints() {
  QFETCH(bool, silent);
  QFETCH(double, center);
  QFETCH(double, span);
  QFETCH(bool, fits);

  Rig rig(silent ? silence() : three_tones());
  AudioAnalyzer& w = *rig.window;
  rig.set_text("center_input", QString::number(center));
  rig.set_text("span_input", QString::number(span));
  CAPTURE(rig);

  // Off: the tick leaves the Y range to the fields and the user.
  w.plot()->yAxis->setRange(-77.0, 3.0);
  w.update_ui();
  QCOMPARE(w.plot()->yAxis->range(), QCPRange(-77.0, 3.0));

  control<QCheckBox>(w, "auto_y_cb")->setChecked(true);
  w.update_ui();
  const std::vector<double>& x = *w.current_trace().x;
  const std::vector<double>& y = *w.current_trace().y;
  double lowest = std::numeric_limits<double>::infinity();
  double highest = -lowest;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i] < center - span || x[i] > center + span) continue;
    lowest = std::min(lowest, y[i]);
    highest = std::max(highest, y[i]);
  }
  QVERIFY(std::isfinite(lowest) && std::isfinite(highest));
  QCOMPARE(w.plot()->yAxis->range(),
           fits ? QCPRange(lowest - 5.0, highest + 20.0) : QCPRange(-77.0, 3.0));
}

void TickTest::verticalLabelsTurnAtTheNextTick() {
  Rig rig(three_tones());
  AudioAnalyzer& w = *rig.window;
  rig.set_text("center_input", QStringLiteral("1750"));
  rig.set_text("span_input", QStringLiteral("1250"));
  CAPTURE(rig);
  w.update_ui();
  const int count = labels(w).size();
  QVERIFY(count >= 3);
  for (QCPItemText* t : labels(w)) QCOMPARE(t->rotation(), 0.0);

  auto* vertical = control<QCheckBox>(w, "vert_labels_cb");
  vertical->setChecked(true);
  w.update_ui();
  QCOMPARE(labels(w).size(), count);
  for (QCPItemText* t : labels(w)) QCOMPARE(t->rotation(), -90.0);

  vertical->setChecked(false);
  w.update_ui();
  QCOMPARE(labels(w).size(), count);
  for (QCPItemText* t : labels(w)) QCOMPARE(t->rotation(), 0.0);
}

void TickTest::exactPlacesTonesAtTheirTrueFrequencyAndLevel_data() {
  QTest::addColumn<QString>("mode");      // empty: audio
  QTest::addColumn<QStringList>("texts");  // the three tones' true positions, loudest first

  QTest::newRow("audio") << QString() << QStringList{"700.0", "2800.0", "1500.0"};
  // The axis runs against the bin index in LSB: the offset maps through it.
  QTest::newRow("LSB") << "LSB" << QStringList{"541.3000", "539.2000", "540.5000"};
  QTest::newRow("USB") << "USB" << QStringList{"538.7000", "540.8000", "539.5000"};
}

// With "Exact" on, the tones 0.07 and 0.27 bin off a bin centre and the one
// on it read their true frequencies and levels, where the parabola misses the
// last digit; off again, every text and label is the parabola's as before.
void TickTest::exactPlacesTonesAtTheirTrueFrequencyAndLevel() {
  QFETCH(QString, mode);
  QFETCH(QStringList, texts);

  Rig rig(three_tones());
  AudioAnalyzer& w = *rig.window;
  const bool rf = !mode.isEmpty();
  if (rf) {
    rig.set_text("center_input", QStringLiteral("2000"));
    rig.set_text("span_input", QStringLiteral("1500"));
    rig.set_text("nrf_input", QStringLiteral("5000"));
    rig.set_text("drf_input", QStringLiteral("5000"));
    rig.set_text("crf_input", QStringLiteral("540"));
    control<QComboBox>(w, "mode_box")->setCurrentText(mode);
    control<QCheckBox>(w, "rf_check")->setChecked(true);
  } else {
    rig.set_text("center_input", QStringLiteral("1750"));
    rig.set_text("span_input", QStringLiteral("1250"));
  }
  CAPTURE(rig);
  w.update_ui();
  auto* status = control<QLabel>(w, "peak_label");
  const QString parabola = status->text();
  const QStringList parabola_labels = label_texts(w);
  const auto places = [&] {
    std::vector<std::pair<double, double>> out;  // compared exactly, unlike QPointF
    for (QCPItemText* t : labels(w)) out.emplace_back(t->position->key(), t->position->value());
    return out;
  };
  const auto parabola_at = places();

  auto* exact = control<QCheckBox>(w, "exact_cb");
  exact->setChecked(true);
  w.update_ui();
  const QStringList entries = status_entries(w);
  QVERIFY2(entries.size() >= 3, qPrintable(status->text()));
  // The two loud tones to the digit. The loudest one's side lobes shift the
  // quiet one, 40 dB below and 17 bins away, by a few 1e-3 bin as the phases
  // of the averaged frames fall: it may print one unit off.
  QCOMPARE(entries.mid(0, 2), texts.mid(0, 2));
  QVERIFY2(status->text() != parabola, qPrintable(parabola));

  // Each label at its tone, 2 dB above the level the tone reads on a bin centre.
  const double bin = rf ? kRate / 1024.0 / 1000.0 : kRate / 1024.0;
  const double amplitude[] = {1.0, 0.1, 0.01};
  const double within_bins[] = {1e-4, 1e-4, 1e-2};
  const double within_db[] = {0.01, 0.01, 0.05};
  const QList<QCPItemText*> items = labels(w);
  for (int i = 0; i < 3; ++i) {
    const QPointF at = items[i]->position->coords();
    const double level = 20.0 * std::log10(amplitude[i] * 1023.0 / 4096.0);
    const QString where = QStringLiteral("%1 at (%2, %3)")
                              .arg(texts[i])
                              .arg(at.x(), 0, 'f', 6)
                              .arg(at.y(), 0, 'f', 4);
    QVERIFY2(std::abs(at.x() - texts[i].toDouble()) < within_bins[i] * bin, qPrintable(where));
    QVERIFY2(std::abs(at.y() - (level + 2.0)) < within_db[i], qPrintable(where));
  }

  exact->setChecked(false);
  w.update_ui();
  QCOMPARE(status->text(), parabola);
  QCOMPARE(label_texts(w), parabola_labels);
  QVERIFY(places() == parabola_at);
}

void TickTest::silenceDrawsAFiniteFloor() {
  Rig rig(silence());
  AudioAnalyzer& w = *rig.window;
  rig.set_text("center_input", QStringLiteral("1000"));
  rig.set_text("span_input", QStringLiteral("500"));
  CAPTURE(rig);
  w.update_ui();

  QCOMPARE(w.plot()->graph(0)->dataCount(), kBins);
  for (double v : *w.current_trace().y) {
    QVERIFY(std::isfinite(v));
    QVERIFY(std::abs(v - -240.0) < 1e-9);
  }
  QCOMPARE(control<QLabel>(w, "peak_label")->text(), QStringLiteral("PEAKS (by Amp): "));
  QCOMPARE(w.plot()->itemCount(), 0);
}

int main(int argc, char** argv) { return quenlit::testing::run_isolated<TickTest>(argc, argv); }

#include "tick_test.moc"
