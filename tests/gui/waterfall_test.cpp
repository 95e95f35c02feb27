// The waterfall under the spectrum and the max-hold trace: off until asked
// for, rows made by the worker one per new mean, the x axis shared with the
// plot, a fresh start when the axis changes, bounded memory, the stored
// state, the hover readout, time marks and track lines, the Hold keys and
// Save image.

#include <qcustomplot.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFontMetrics>
#include <QTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSettings>
#include <QSlider>
#include <QSplitter>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <memory>
#include <numbers>

#include "app/audio_analyzer.h"
#include "app/plot_menu.h"
#include "app/track_menu.h"
#include "run/tracks_panel.h"
#include "display/trace_feed.h"
#include "display/waterfall_view.h"
#include "support/fake_backend.h"
#include "support/gui_helpers.h"
#include "support/isolated_gui_test.h"
#include "support/stopped_capture.h"

using quenlit::AudioAnalyzer;
using quenlit::DeviceInfo;
using quenlit::TraceFeed;
using quenlit::WaterfallView;
using quenlit::testing::control;
using quenlit::testing::FakeBackend;

namespace {

constexpr int kRate = 48000;
constexpr double kToneHz = 1000.0;

void tone(std::int64_t position, float* block, unsigned long frames) {
  for (unsigned long i = 0; i < frames; ++i) {
    const double t = static_cast<double>(position + static_cast<std::int64_t>(i)) / kRate;
    block[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * kToneHz * t));
  }
}

// The tone over a little noise, which differs from block to block.
void tone_in_noise(std::int64_t position, float* block, unsigned long frames) {
  tone(position, block, frames);
  std::uint32_t state = static_cast<std::uint32_t>(position) * 2654435761u + 7u;
  for (unsigned long i = 0; i < frames; ++i) {
    state = state * 1664525u + 1013904223u;
    block[i] += 0.01f * (static_cast<float>(state) / 4294967296.0f - 0.5f);
  }
}

WaterfallView& waterfall(const AudioAnalyzer& w) { return w.view().waterfall(); }


// Both plots laid out as they will be drawn.
void lay_out(const AudioAnalyzer& w) {
  w.plot()->replot();
  waterfall(w).plot()->replot();
}

// The column of the newest row with the loudest level.
std::size_t loudest_column(const quenlit::WaterfallRows& rows) {
  const float* row = rows.row(0);
  std::size_t best = 0;
  for (std::size_t c = 1; c < rows.columns(); ++c) {
    if (row[c] > row[best]) best = c;
  }
  return best;
}

// The shown window: 1000 Hz in the middle of a 400 Hz view.
void view_tone(quenlit::testing::StoppedCapture& rig) {
  rig.set_text("center_input", QStringLiteral("1000"));
  rig.set_text("span_input", QStringLiteral("200"));
}

}  // namespace

class WaterfallTest : public QObject {
  Q_OBJECT

 public:
  explicit WaterfallTest(QString config) : config_(std::move(config)) {}

 private slots:
  void init();

  void nothingChangesWhileOff();
  void sharesTheSpectrumAxis_data();
  void sharesTheSpectrumAxis();
  void oneRowPerMeanAndAFreshStartOnAnotherFrameLength();
  void pendingRowsAreBounded();
  void storedStateAndHeights();
  void hoverReadoutAndTimeMarks();
  void holdKeysAndTrace();
  void holdTakesEveryMean();
  void savedImageHoldsTheWaterfall();

 private:
  QString ini() const { return config_ + QStringLiteral("/Quenlit.ini"); }
  QString config_;
};

void WaterfallTest::init() { QFile::remove(ini()); }

// Off by default: hidden, asking the worker for nothing, no hold trace, and
// the plot alone in the space it always had.
void WaterfallTest::nothingChangesWhileOff() {
  quenlit::testing::StoppedCapture rig(tone, kRate);
  AudioAnalyzer& w = *rig.window;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  CAPTURE(rig);
  w.update_ui();
  QVERIFY(!control<QCheckBox>(w, "waterfall_cb")->isChecked());
  QVERIFY(!control<QCustomPlot>(w, "waterfall_widget")->isVisible());
  QCOMPARE(waterfall(w).rows().capacity(), std::size_t{0});
  QCOMPARE(w.plot()->graphCount(), 2);
  QCOMPARE(w.plot()->height(), control<QSplitter>(w, "plot_splitter")->height());
  auto* hold = w.plot()->findChild<QAction*>(QStringLiteral("hold_action"));
  QVERIFY(hold && !hold->isChecked());
}

void WaterfallTest::sharesTheSpectrumAxis_data() {
  QTest::addColumn<QStringList>("fields");  // name=text, applied in order
  QTest::newRow("centre") << QStringList{"center_input=1100"};
  QTest::newRow("span") << QStringList{"span_input=50"};
  QTest::newRow("RF mode") << QStringList{"rf_check=on"};
  QTest::newRow("RF mode, USB") << QStringList{"rf_check=on", "mode_box=USB"};
  QTest::newRow("RF current") << QStringList{"rf_check=on", "crf_input=7050"};
  QTest::newRow("clock") << QStringList{"ppm_input=150"};
}

// The waterfall's columns lie under the same pixels as the trace above them,
// before and after a change of the axis, which starts it anew.
void WaterfallTest::sharesTheSpectrumAxis() {
  QFETCH(QStringList, fields);
  quenlit::testing::StoppedCapture rig(tone, kRate);
  AudioAnalyzer& w = *rig.window;
  w.resize(1200, 850);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  view_tone(rig);
  CAPTURE(rig);
  control<QCheckBox>(w, "waterfall_cb")->setChecked(true);

  for (int step = 0; step < 2; ++step) {
    if (step == 1) {
      for (const QString& f : fields) {
        const QString name = f.section(QLatin1Char('='), 0, 0), text = f.section(QLatin1Char('='), 1);
        QWidget* c = control<QWidget>(w, qPrintable(name));
        if (auto* box = qobject_cast<QCheckBox*>(c)) box->setChecked(text == QLatin1String("on"));
        if (auto* field = qobject_cast<QLineEdit*>(c)) field->setText(text);
        if (auto* combo = qobject_cast<QComboBox*>(c)) combo->setCurrentText(text);
      }
    }
    // Twice: the spectrum's margins settle with its first drawing.
    for (int i = 0; i < 2; ++i) {
      w.update_ui();
      lay_out(w);
    }
    const QString where = QStringLiteral("step %1").arg(step);
    QCustomPlot* plot = w.plot();
    QCustomPlot* fall = waterfall(w).plot();
    QVERIFY(fall->isVisible());
    QCOMPARE(fall->xAxis->range().lower, plot->xAxis->range().lower);
    QCOMPARE(fall->xAxis->range().upper, plot->xAxis->range().upper);
    QCOMPARE(fall->axisRect()->left(), plot->axisRect()->left());
    QCOMPARE(fall->axisRect()->right(), plot->axisRect()->right());
    const quenlit::WaterfallRows& rows = waterfall(w).rows();
    // A stopped capture brings no new mean: the one row is the mean on show,
    // made anew for each axis.
    QCOMPARE(rows.size(), std::size_t{1});
    QCOMPARE(rows.columns(), static_cast<std::size_t>(fall->axisRect()->width()));
    QCOMPARE(rows.capacity(), static_cast<std::size_t>(fall->axisRect()->height()));

    // The tone's column sits under the trace's peak, to the pixel.
    const quenlit::Trace& live = w.current_trace();
    const auto top = std::max_element(live.y->begin(), live.y->end()) - live.y->begin();
    const double peak_px = plot->xAxis->coordToPixel((*live.x)[static_cast<std::size_t>(top)]);
    const double column_px = fall->axisRect()->left() + static_cast<double>(loudest_column(rows)) + 0.5;
    QVERIFY2(std::abs(peak_px - column_px) <= 1.0,
             qPrintable(where + QStringLiteral(": peak at %1 px, column at %2 px").arg(peak_px).arg(column_px)));
  }
}

// Every new mean brings one row, made by the worker, with its time; another
// frame length starts the waterfall anew.
void WaterfallTest::oneRowPerMeanAndAFreshStartOnAnotherFrameLength() {
  {
    QSettings stored(ini(), QSettings::IniFormat);
    stored.setValue(QStringLiteral("fft_val"), 10);
    stored.setValue(QStringLiteral("waterfall/shown"), true);
  }
  auto fake = std::make_shared<FakeBackend>();
  fake->device_list = {DeviceInfo{0, "Mic", 1, double(kRate)}};
  fake->source = tone_in_noise;
  AudioAnalyzer w(fake);
  w.resize(1200, 850);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QVERIFY(control<QCheckBox>(w, "waterfall_cb")->isChecked());
  const quenlit::WaterfallRows& rows = waterfall(w).rows();
  // Every mean taken up, and drawn.
  const auto stop = [&] {
    w.stop_stream();
    w.accumulator().wait_idle();
    w.update_ui();
  };
  QTRY_VERIFY(rows.size() >= 1);
  stop();
  const std::size_t before = rows.size();
  const std::uint64_t serial_before = w.accumulator().latest()->serial;

  const auto since = QDateTime::currentMSecsSinceEpoch();
  w.restart_stream();  // the same axis: the waterfall goes on
  QTRY_VERIFY(w.accumulator().latest() && w.accumulator().latest()->serial >= serial_before + 20);
  stop();
  const std::uint64_t serial_after = w.accumulator().latest()->serial;
  QCOMPARE(rows.size(), std::min(rows.capacity(), before + (serial_after - serial_before)));
  for (std::size_t age = 0; age + 1 < rows.size(); ++age) QVERIFY(rows.utc_ms(age) >= rows.utc_ms(age + 1));
  QVERIFY(rows.utc_ms(0) >= since && rows.utc_ms(0) <= QDateTime::currentMSecsSinceEpoch());
  QCOMPARE(rows.stored_cells(), rows.columns() * rows.capacity());

  // 2048-sample frames: only their rows.
  const auto change = QDateTime::currentMSecsSinceEpoch();
  control<QSlider>(w, "fft_slider")->setValue(11);
  QTRY_VERIFY(w.current_trace().fft_len == 2048 && rows.size() >= 3);
  stop();
  QVERIFY(rows.size() <= w.accumulator().latest()->serial - serial_after + 1);
  for (std::size_t age = 0; age < rows.size(); ++age) QVERIFY(rows.utc_ms(age) >= change);
}

// Rows the GUI thread has not taken yet are held to a bound, the newest kept;
// a new request drops the rows of the old one, and no request makes none.
void WaterfallTest::pendingRowsAreBounded() {
  QCustomPlot plot;
  TraceFeed feed(plot.addGraph(), [](std::shared_ptr<const void>) {});
  const auto mean = [](std::uint64_t serial) {
    auto s = std::make_shared<quenlit::DisplaySpectrum>();
    s->fs = kRate;
    s->fft_len = 1024;
    s->serial = serial;
    s->db.assign(513, -static_cast<double>(serial % 100));
    return s;
  };
  feed.prepare(mean(1));
  QVERIFY(feed.take_rows().empty());
  feed.request_rows(quenlit::RowRequest{1, 0.0, 24000.0, 300});
  for (std::uint64_t s = 2; s < 100000; ++s) feed.prepare(mean(s));
  std::vector<quenlit::PreparedRow> rows = feed.take_rows();
  QCOMPARE(rows.size(), TraceFeed::kMaxPendingRows);
  QCOMPARE(rows.back().serial, std::uint64_t{99999});
  QCOMPARE(rows.front().serial, 99999 - TraceFeed::kMaxPendingRows + 1);
  QCOMPARE(rows.back().levels.size(), std::size_t{300});
  QCOMPARE(rows.back().levels[150], -99.0f);
  feed.prepare(mean(100000));
  feed.request_rows(quenlit::RowRequest{2, 0.0, 1000.0, 10});
  QVERIFY(feed.take_rows().empty());
  feed.request_rows(std::nullopt);
  feed.prepare(mean(100001));
  QVERIFY(feed.take_rows().empty());
}

// The box and the heights it shares with the plot come back at the next
// start; the general keys stay those of earlier versions.
void WaterfallTest::storedStateAndHeights() {
  QList<int> sizes;
  {
    AudioAnalyzer w(std::make_shared<FakeBackend>());
    w.resize(1200, 850);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    control<QCheckBox>(w, "waterfall_cb")->setChecked(true);
    auto* splitter = control<QSplitter>(w, "plot_splitter");
    QVERIFY(waterfall(w).plot()->isVisible());
    const int total = splitter->sizes().value(0) + splitter->sizes().value(1);
    QVERIFY(splitter->sizes().value(1) > 0);
    splitter->setSizes({total - 200, 200});
    emit splitter->splitterMoved(total - 200, 1);
    sizes = splitter->sizes();
    w.close();
  }
  {
    QSettings stored(ini(), QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("waterfall/shown")).toString(), QStringLiteral("true"));
    QCOMPARE(stored.value(QStringLiteral("waterfall/plot_height")).toInt(), sizes[0]);
    QCOMPARE(stored.value(QStringLiteral("waterfall/waterfall_height")).toInt(), sizes[1]);
    QVERIFY(!stored.contains(QStringLiteral("waterfall_cb")));
  }
  {
    AudioAnalyzer w(std::make_shared<FakeBackend>());
    w.resize(1200, 850);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(control<QCheckBox>(w, "waterfall_cb")->isChecked());
    QVERIFY(waterfall(w).plot()->isVisible());
    // The waterfall's height; the plot takes the rest.
    QCOMPARE(control<QSplitter>(w, "plot_splitter")->sizes().value(1), sizes[1]);
    // Hidden and shown again: the same heights.
    control<QCheckBox>(w, "waterfall_cb")->setChecked(false);
    QVERIFY(!waterfall(w).plot()->isVisible());
    control<QCheckBox>(w, "waterfall_cb")->setChecked(true);
    QCOMPARE(control<QSplitter>(w, "plot_splitter")->sizes().value(1), sizes[1]);
    control<QCheckBox>(w, "waterfall_cb")->setChecked(false);
    w.close();
  }
  {
    QSettings stored(ini(), QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("waterfall/shown")).toString(), QStringLiteral("false"));
    QCOMPARE(stored.value(QStringLiteral("waterfall/waterfall_height")).toInt(), sizes[1]);
    stored.setValue(QStringLiteral("waterfall/shown"), QStringLiteral("1"));
  }
  AudioAnalyzer w(std::make_shared<FakeBackend>());
  QVERIFY(!control<QCheckBox>(w, "waterfall_cb")->isChecked());  // only "true" turns it on
}

// The cell under the mouse, in words, and the rows' UTC times on the left.
void WaterfallTest::hoverReadoutAndTimeMarks() {
  quenlit::testing::StoppedCapture rig(tone, kRate);
  AudioAnalyzer& w = *rig.window;
  w.resize(1200, 850);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  view_tone(rig);
  CAPTURE(rig);
  control<QCheckBox>(w, "waterfall_cb")->setChecked(true);
  w.update_ui();
  lay_out(w);
  w.update_ui();
  lay_out(w);
  const WaterfallView& view = waterfall(w);
  QCustomPlot* fall = view.plot();
  const QRect area = fall->axisRect()->rect();
  const std::size_t column = loudest_column(view.rows());
  const QPointF cell(area.left() + static_cast<double>(column) + 0.5, area.top() + 0.5);

  const std::optional<QString> text = view.readout_at(cell);
  QVERIFY(text);
  const QRegularExpression shape(
      QStringLiteral("^(\\d+\\.\\d+) Hz   (\\d\\d:\\d\\d:\\d\\d) UTC   (-?\\d+\\.\\d) dB$"));
  const QRegularExpressionMatch m = shape.match(*text);
  QVERIFY2(m.hasMatch(), qPrintable(*text));
  QVERIFY(std::abs(m.captured(1).toDouble() - kToneHz) < kRate / 1024.0);  // within a bin
  QCOMPARE(m.captured(2), QString::fromStdString(quenlit::utc_clock_text(view.rows().utc_ms(0))));
  QCOMPARE(m.captured(3), QString::number(view.rows().row(0)[column], 'f', 1));
  // Below the rows there is nothing to read.
  QVERIFY(!view.readout_at(QPointF(cell.x(), area.bottom() - 1)));
  QVERIFY(!view.readout_at(QPointF(area.left() - 5, cell.y())));

  QMouseEvent move(QEvent::MouseMove, cell, fall->mapToGlobal(cell), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(fall, &move);
  QVERIFY(view.readout()->isVisible());
  QCOMPARE(view.readout()->text(), *text);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(fall, &leave);
  QVERIFY(!view.readout()->isVisible());

  // The newest row's time stands at the top of the left axis, whole.
  QCOMPARE(fall->yAxis->tickVector().value(0), 0.0);
  QCOMPARE(fall->yAxis->tickVectorLabels().value(0),
           QString::fromStdString(quenlit::utc_clock_text(view.rows().utc_ms(0))));
  QVERIFY(area.top() >= (QFontMetrics(fall->yAxis->tickLabelFont()).height() + 1) / 2);

  // A pinned track goes on down through the rows in its colour; unpinned, it goes.
  const auto track_lines = [&] {
    QList<QCPItemStraightLine*> lines;
    for (int i = 0; i < fall->itemCount(); ++i) {
      auto* line = qobject_cast<QCPItemStraightLine*>(fall->item(i));
      if (line && line->objectName().startsWith(QStringLiteral("waterfall_track_"))) lines << line;
    }
    return lines;
  };
  QVERIFY(track_lines().isEmpty());
  const auto name = w.track_menu()->pin_at(
      quenlit::TrackRole::kReference,
      static_cast<int>(std::lround(w.plot()->xAxis->coordToPixel(kToneHz))));
  QVERIFY(name);
  w.update_ui();
  QCOMPARE(track_lines().size(), 1);
  QCOMPARE(track_lines()[0]->point1->key(), w.tracks()->tracks().tracks()[0].frequency);
  QCOMPARE(track_lines()[0]->pen().color().rgb(), QColor(QStringLiteral("#FFD400")).rgb());
  QVERIFY(w.tracks()->remove(*name));
  w.update_ui();
  QVERIFY(track_lines().isEmpty());
}

// H holds, Shift+H clears, H again ends it; the peaks come from the mean alone.
void WaterfallTest::holdKeysAndTrace() {
  quenlit::testing::StoppedCapture rig(tone_in_noise, kRate);
  AudioAnalyzer& w = *rig.window;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  view_tone(rig);
  CAPTURE(rig);
  // Only the refreshes below draw, each a mean the hold takes.
  for (QTimer* t : w.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (t->interval() == 50) t->stop();
  }
  w.update_ui();
  const QStringList peaks = quenlit::testing::status_entries(w);
  QVERIFY(!peaks.isEmpty());

  auto* hold = w.plot()->findChild<QAction*>(QStringLiteral("hold_action"));
  auto* clear = w.plot()->findChild<QAction*>(QStringLiteral("clear_hold_action"));
  QVERIFY(hold && clear);
  QCOMPARE(hold->text(), QStringLiteral("Hold"));
  QCOMPARE(hold->shortcut(), QKeySequence(Qt::Key_H));
  QCOMPARE(clear->text(), QStringLiteral("Clear hold"));
  QCOMPARE(clear->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_H));
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  w.plot()->setFocus();
  QTest::keyClick(w.plot(), Qt::Key_H);
  QVERIFY(hold->isChecked() && w.view().hold());
  w.update_ui();
  QCPGraph* curve = w.plot()->graph(2);
  QCOMPARE(curve->objectName(), QStringLiteral("hold_curve"));
  QCOMPARE(w.plot()->graph(0)->objectName(), QStringLiteral("curve"));
  // Switched on, it starts from the trace on show.
  const std::vector<double> first = *w.current_trace().y;
  QCOMPARE(curve->dataCount(), static_cast<int>(first.size()));
  for (std::size_t k = 0; k < first.size(); k += 31) {
    QCOMPARE((curve->data()->constBegin() + static_cast<int>(k))->value, first[k]);
  }

  // More means (a restart starts the hold anew, as nothing of an earlier
  // stream stays on show): it keeps each bin's loudest level.
  const std::uint64_t first_serial = w.accumulator().latest()->serial;
  w.restart_stream();
  QTRY_VERIFY(w.accumulator().latest() && w.accumulator().latest()->serial > first_serial + 10);
  w.stop_stream();
  w.accumulator().wait_idle();
  w.update_ui();
  const std::vector<double>& second = *w.current_trace().y;
  QCOMPARE(second.size(), first.size());
  QCOMPARE(curve->dataCount(), static_cast<int>(second.size()));
  bool differs = false;
  for (std::size_t k = 0; k < first.size(); ++k) {
    const double held = (curve->data()->constBegin() + static_cast<int>(k))->value;
    QVERIFY(held >= second[k]);
    differs = differs || held != second[k];
  }
  QVERIFY(differs);
  // Peaks from the mean alone: the same with the hold on as without it.
  const QStringList with_hold = quenlit::testing::status_entries(w);

  // Cleared: the hold starts from the mean on show.
  QTest::keyClick(w.plot(), Qt::Key_H, Qt::ShiftModifier);
  QVERIFY(hold->isChecked());
  w.update_ui();
  for (std::size_t k = 0; k < second.size(); k += 97) {
    QCOMPARE((curve->data()->constBegin() + static_cast<int>(k))->value, second[k]);
  }
  QTest::keyClick(w.plot(), Qt::Key_H);
  QVERIFY(!hold->isChecked() && !w.view().hold());
  w.update_ui();
  QCOMPARE(curve->dataCount(), 0);
  QCOMPARE(quenlit::testing::status_entries(w), with_hold);
}

// The worker holds every mean, drawn or not, from the one on show when asked;
// a new generation starts again from the mean on show, and off holds nothing.
void WaterfallTest::holdTakesEveryMean() {
  QCustomPlot plot;
  TraceFeed feed(plot.addGraph(), [](std::shared_ptr<const void>) {});
  const auto mean = [](std::uint64_t serial) {
    auto s = std::make_shared<quenlit::DisplaySpectrum>();
    s->fs = kRate;
    s->fft_len = 1024;
    s->serial = serial;
    for (std::size_t k = 0; k < 513; ++k) s->db.push_back(-static_cast<double>((serial * 7 + k * 13) % 50));
    return std::shared_ptr<const quenlit::DisplaySpectrum>(std::move(s));
  };
  const auto held_over = [&](std::uint64_t from, std::uint64_t to) {
    for (std::size_t k = 0; k < 513; ++k) {
      double loudest = -1e9;
      for (std::uint64_t s = from; s <= to; ++s) loudest = std::max(loudest, mean(s)->db[k]);
      const double held = (feed.hold_points()->constBegin() + static_cast<int>(k))->value;
      if (held != loudest) return false;
    }
    return true;
  };
  feed.prepare(mean(1));
  QVERIFY(feed.draw(mean(1), quenlit::AxisChoice{}));
  QVERIFY(!feed.hold_points());
  feed.request_hold(true, 1);
  QVERIFY(feed.hold_points() && held_over(1, 1));
  for (std::uint64_t s = 2; s <= 6; ++s) feed.prepare(mean(s));
  QVERIFY(feed.draw(mean(6), quenlit::AxisChoice{}));
  QVERIFY(held_over(1, 6));
  feed.request_hold(true, 2);
  QVERIFY(held_over(6, 6));
  feed.prepare(mean(7));
  feed.prepare(mean(8));
  QVERIFY(feed.draw(mean(8), quenlit::AxisChoice{}));
  QVERIFY(held_over(6, 8));
  feed.request_hold(false, 3);
  feed.prepare(mean(9));
  QVERIFY(feed.draw(mean(9), quenlit::AxisChoice{}));
  QVERIFY(!feed.hold_points());
}

// Save image: the plot, and the waterfall under it while it is shown.
void WaterfallTest::savedImageHoldsTheWaterfall() {
  quenlit::testing::StoppedCapture rig(tone, kRate);
  AudioAnalyzer& w = *rig.window;
  w.resize(1200, 850);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  view_tone(rig);
  CAPTURE(rig);
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("plot.png"));
  QString why;
  for (const bool shown : {false, true}) {
    control<QCheckBox>(w, "waterfall_cb")->setChecked(shown);
    w.update_ui();
    lay_out(w);
    why = quenlit::testing::why_not(w.plot_menu()->write_image(path));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    const QImage saved(path);
    const qreal dpr = w.plot()->devicePixelRatioF();
    const int plot_h = qRound(w.plot()->height() * dpr);
    QCOMPARE(saved.width(), qRound(w.plot()->width() * dpr));
    if (!shown) {
      QCOMPARE(saved.height(), plot_h);
      continue;
    }
    QCOMPARE(saved.height(), plot_h + qRound(waterfall(w).plot()->height() * dpr));
    // The tone's bright line in the newest row, where it is on screen.
    const QCustomPlot* fall = waterfall(w).plot();
    const int x = qRound((fall->axisRect()->left() + loudest_column(waterfall(w).rows())) * dpr);
    const int y = plot_h + qRound((fall->axisRect()->top() + 1) * dpr);
    const QColor seen = saved.pixelColor(x, y);
    QVERIFY2(seen.lightnessF() > 0.5, qPrintable(seen.name()));
  }
}

int main(int argc, char** argv) {
  return quenlit::testing::run_isolated<WaterfallTest>(argc, argv);
}

#include "waterfall_test.moc"
