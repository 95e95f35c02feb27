// Tracks in the window: pinning through the plot's real menu and Ctrl+click,
// the table (True, Corrected, Reset statistics, Ctrl+C, removal), the
// settings round trip, the tracks file of a measurement run, and nothing of
// it while no track is pinned; on two steady tones from a scripted backend.

#include <qcustomplot.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QCheckBox>
#include <QSlider>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>
#include <cmath>
#include <memory>
#include <numbers>

#include "app/audio_analyzer.h"
#include "app/track_menu.h"
#include "run/measurement_run.h"
#include "run/tracks_panel.h"
#include "support/fake_backend.h"
#include "support/gui_helpers.h"
#include "support/isolated_gui_test.h"
#include "support/stopped_capture.h"

using quenlit::AudioAnalyzer;
using quenlit::TrackRole;
using quenlit::testing::control;
using quenlit::testing::FakeBackend;
using quenlit::testing::status_entries;
using quenlit::testing::StoppedCapture;

namespace {

constexpr int kRate = 48000;
// On bins 20 and 32 of a 1024-point frame (46.875 Hz each): every frame the same.
constexpr double kLow = 937.5, kHigh = 1500.0;

FakeBackend::Source two_tones() {
  return [](std::int64_t position, float* block, unsigned long frames) {
    for (unsigned long i = 0; i < frames; ++i) {
      const double t = static_cast<double>(position + static_cast<std::int64_t>(i)) / kRate;
      block[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * kLow * t) +
                                    0.2 * std::sin(2.0 * std::numbers::pi * kHigh * t));
    }
  };
}

QTableWidget* table_of(const AudioAnalyzer& w) { return control<QTableWidget>(w, "tracks_table"); }

QString cell(const AudioAnalyzer& w, int row, int column) {
  const QTableWidgetItem* item = table_of(w)->item(row, column);
  return item ? item->text() : QStringLiteral("<no cell>");
}

QStringList names(const AudioAnalyzer& w) {
  QStringList out;
  for (int r = 0; r < table_of(w)->rowCount(); ++r) out << cell(w, r, quenlit::kColName);
  return out;
}

int pixel_of(const AudioAnalyzer& w, double hz) {
  return static_cast<int>(std::lround(w.plot()->xAxis->coordToPixel(hz)));
}

// Opens the plot's menu at `x_px` as a right click does, and chooses the
// entry `action` in it when it is enabled (otherwise closes the menu).
// Whether it was enabled.
bool choose_from_menu(AudioAnalyzer& w, int x_px, const char* action) {
  QCustomPlot* plot = w.plot();
  bool enabled = false, seen = false;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || seen) return;
    seen = true;
    for (QAction* a : menu->actions()) {
      if (a->objectName() != QLatin1String(action)) continue;
      enabled = a->isEnabled();
      if (enabled) {
        menu->setActiveAction(a);
        QTest::keyClick(menu, Qt::Key_Return);
        return;
      }
    }
    menu->close();
  });
  poll.start();
  const QPoint pos(x_px, plot->height() / 2);
  QContextMenuEvent event(QContextMenuEvent::Mouse, pos, plot->mapToGlobal(pos));
  QApplication::sendEvent(plot, &event);
  poll.stop();
  return seen && enabled;
}

void ctrl_click(AudioAnalyzer& w, double hz, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
  QTest::mouseClick(w.plot(), Qt::LeftButton, mods, QPoint(pixel_of(w, hz), w.plot()->height() / 2));
}

// A window showing both tones, the capture stopped on them, drawn once.
struct Shown : StoppedCapture {
  Shown() : StoppedCapture(two_tones(), kRate) {}
  bool ready() {
    capture();
    if (QTest::currentTestFailed()) return false;
    set_text("center_input", QStringLiteral("1200"));
    set_text("span_input", QStringLiteral("600"));
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) return false;
    window->update_ui();
    window->plot()->replot();  // lays out the axes, so that pixels map to Hz
    return status_entries(*window).contains(QStringLiteral("937.5"));
  }
};

#define READY(rig) QVERIFY2((rig).ready(), qPrintable(status_entries(*(rig).window).join(" | ")))

}  // namespace

class TracksTest : public QObject {
  Q_OBJECT

 public:
  explicit TracksTest(QString home) : home_(std::move(home)) {}

 private slots:
  void init();

  void nothingShowsWhileNoTrackIsPinned();
  void pinsThroughTheMenuAndCtrlClick();
  void framesKeepTheBinsOfListedAndTrackedPeaks();
  void tableReadsTrueCorrectedResetAndCopies();
  void tracksAreStoredAndRestored();
  void runWritesTheTracksFileBesideThePeaks();
  void tracksFileThatCannotBeMadeEndsTheRun();

 private:
  QString logs() const { return home_ + QStringLiteral("/Documents/Quenlit"); }

  QString home_;
  int settings_serial_ = 0;
};

void TracksTest::init() {
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                     home_ + QStringLiteral("/settings/%1").arg(++settings_serial_));
  QDir(home_ + QStringLiteral("/Documents")).removeRecursively();
}

void TracksTest::nothingShowsWhileNoTrackIsPinned() {
  Shown rig;
  READY(rig);
  AudioAnalyzer& w = *rig.window;
  QVERIFY(!control<QWidget>(w, "tracks_frame")->isVisible());
  for (int i = 0; i < w.plot()->itemCount(); ++i) {
    QVERIFY(qobject_cast<QCPItemText*>(w.plot()->item(i)));  // the peak labels alone
  }
  // Ctrl+click off any peak pins nothing.
  ctrl_click(w, 1200.0);
  QVERIFY(w.tracks()->empty());
  QVERIFY(!choose_from_menu(w, pixel_of(w, 1200.0), "track_unknown_action"));
  QVERIFY(!choose_from_menu(w, pixel_of(w, kLow), "remove_track_plot_action"));
  QVERIFY(w.tracks()->empty());
  QVERIFY(!w.save_config());
  QSettings stored(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quenlit"), QString());
  for (const QString& key : stored.allKeys()) QVERIFY2(!key.startsWith(QStringLiteral("tracks")), qPrintable(key));
}

void TracksTest::pinsThroughTheMenuAndCtrlClick() {
  Shown rig;
  READY(rig);
  AudioAnalyzer& w = *rig.window;
  // A little off the peak: the menu acts on the listed peak nearest the mouse.
  QVERIFY(choose_from_menu(w, pixel_of(w, kLow) + 3, "track_reference_action"));
  ctrl_click(w, kHigh);
  QCOMPARE(names(w), (QStringList{QStringLiteral("Ref"), QStringLiteral("U1")}));
  QTRY_VERIFY(control<QWidget>(w, "tracks_frame")->isVisible());
  // Where the listed peaks are (the float samples put them a hair off the bins).
  QVERIFY(std::fabs(w.tracks()->tracks().tracks()[0].frequency - kLow) < 1e-3);
  QVERIFY(std::fabs(w.tracks()->tracks().tracks()[1].frequency - kHigh) < 1e-3);
  // A marker and its name per track.
  int lines = 0;
  QStringList marked;
  for (int i = 0; i < w.plot()->itemCount(); ++i) {
    if (qobject_cast<QCPItemStraightLine*>(w.plot()->item(i))) ++lines;
    if (w.plot()->item(i)->objectName().startsWith(QStringLiteral("track_name_"))) {
      marked << static_cast<QCPItemText*>(w.plot()->item(i))->text();
    }
  }
  QCOMPARE(lines, 2);
  QCOMPARE(marked, (QStringList{QStringLiteral("Ref"), QStringLiteral("U1")}));

  // They read the mean on screen with the next refresh, as the labels do.
  w.update_ui();
  QCOMPARE(cell(w, 0, quenlit::kColLast), QStringLiteral("937.5"));
  QCOMPARE(cell(w, 1, quenlit::kColLast), QStringLiteral("1500.0"));
  QCOMPARE(cell(w, 1, quenlit::kColCount), QStringLiteral("1"));
  QCOMPARE(cell(w, 1, quenlit::kColDiff), QStringLiteral("562.5"));

  // Ctrl+Shift+click moves the reference; Ctrl+click on a track adds another.
  ctrl_click(w, kHigh, Qt::ControlModifier | Qt::ShiftModifier);
  QVERIFY(std::fabs(w.tracks()->tracks().tracks()[0].frequency - kHigh) < 1e-3);
  ctrl_click(w, kLow);
  QCOMPARE(names(w), (QStringList{QStringLiteral("Ref"), QStringLiteral("U1"), QStringLiteral("U2")}));
  ctrl_click(w, kLow);
  QCOMPARE(names(w).size(), 4);
  // No room for a fourth unknown.
  QVERIFY(!choose_from_menu(w, pixel_of(w, kLow), "track_unknown_action"));
  ctrl_click(w, kLow);
  QCOMPARE(names(w).size(), 4);

  // Removed from the plot's menu, and from its row.
  QVERIFY(choose_from_menu(w, pixel_of(w, kHigh), "remove_track_plot_action"));
  QCOMPARE(names(w), (QStringList{QStringLiteral("U1"), QStringLiteral("U2"), QStringLiteral("U3")}));
  QTableWidget* table = table_of(w);
  table->selectRow(1);
  table->setFocus();
  QTest::keyClick(table, Qt::Key_Delete);
  QCOMPARE(names(w), (QStringList{QStringLiteral("U1"), QStringLiteral("U3")}));
  w.tracks()->remove("U1");
  w.tracks()->remove("U3");
  QVERIFY(!control<QWidget>(w, "tracks_frame")->isVisible());
  QCOMPARE(w.plot()->itemCount() > 0, true);  // the labels stay
  for (int i = 0; i < w.plot()->itemCount(); ++i) {
    QVERIFY(!qobject_cast<QCPItemStraightLine*>(w.plot()->item(i)));
  }
}

// With Exact on, each frame keeps the complex bins around the listed peaks
// and the tracks, for reading them in noise; a tracked tone no longer listed
// keeps them. With Exact off, none.
void TracksTest::framesKeepTheBinsOfListedAndTrackedPeaks() {
  Shown rig;
  READY(rig);
  AudioAnalyzer& w = *rig.window;
  control<QCheckBox>(w, "exact_cb")->setChecked(true);
  ctrl_click(w, kHigh);
  QCOMPARE(names(w), (QStringList{QStringLiteral("U1")}));
  control<QSlider>(w, "num_peaks_slider")->setValue(1);
  w.restart_stream();  // new frames, which keep what the ticks ask for
  const auto kept = [&w] {
    w.update_ui();
    const auto mean = w.accumulator().latest();
    return mean ? mean->bins.centres : std::vector<std::uint32_t>{};
  };
  // Bins 20 and 32: 937.5 Hz listed, 1500 Hz tracked.
  QTRY_COMPARE(kept(), (std::vector<std::uint32_t>{20, 32}));
  QCOMPARE(status_entries(w), QStringList{QStringLiteral("937.5")});
  control<QCheckBox>(w, "exact_cb")->setChecked(false);
  QTRY_COMPARE(kept(), std::vector<std::uint32_t>{});
}

void TracksTest::tableReadsTrueCorrectedResetAndCopies() {
  Shown rig;
  READY(rig);
  AudioAnalyzer& w = *rig.window;
  ctrl_click(w, kLow, Qt::ControlModifier | Qt::ShiftModifier);
  ctrl_click(w, kHigh);
  w.update_ui();
  QTableWidget* table = table_of(w);
  // Only the reference's True and every Half-width take typing.
  QVERIFY(table->item(0, quenlit::kColTrue)->flags() & Qt::ItemIsEditable);
  QVERIFY(!(table->item(1, quenlit::kColTrue)->flags() & Qt::ItemIsEditable));
  QVERIFY(!(table->item(1, quenlit::kColMean)->flags() & Qt::ItemIsEditable));
  QVERIFY(table->item(1, quenlit::kColHalfWidth)->flags() & Qt::ItemIsEditable);
  QCOMPARE(table->horizontalHeaderItem(quenlit::kColTrue)->text(), QStringLiteral("True"));
  QCOMPARE(table->horizontalHeaderItem(quenlit::kColCorrected)->text(), QStringLiteral("Corrected"));
  QCOMPARE(cell(w, 1, quenlit::kColCorrected), QString());
  table->item(0, quenlit::kColTrue)->setText(QStringLiteral("937.4"));
  // True reference + mean difference, to the decimals of the difference.
  QCOMPARE(cell(w, 1, quenlit::kColCorrected), QStringLiteral("1499.9"));
  table->item(0, quenlit::kColTrue)->setText(QStringLiteral("abc"));
  QCOMPARE(cell(w, 1, quenlit::kColCorrected), QString());
  table->item(0, quenlit::kColTrue)->setText(QStringLiteral("937.4"));

  // Ctrl+C in the table copies the table, not the window's peaks.
  QGuiApplication::clipboard()->clear();
  table->setFocus();
  QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
  const QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  QCOMPARE(lines.size(), 3);
  QVERIFY(lines[0].startsWith(QStringLiteral("Track\tLast\tUnit\tLevel (dB)\tn\tMean\t")));
  QVERIFY2(lines[2].startsWith(QStringLiteral("U1\t1500.0\tHz\t")), qPrintable(lines[2]));
  QCOMPARE(lines[1].split(QLatin1Char('\t'))[quenlit::kColTrue], QStringLiteral("937.4"));
  QCOMPARE(lines[2].split(QLatin1Char('\t'))[quenlit::kColCorrected], QStringLiteral("1499.9"));

  // The Allan deviation of the selected track, and its text.
  table->selectRow(1);
  QTRY_VERIFY(control<QWidget>(w, "allan_plot")->isVisible());
  QVERIFY(w.tracks()->allan_text().startsWith(QStringLiteral("# U1\ntau_s\tadev\tterms\n")));

  // Reset statistics: the figures start anew, the tracks and True stay.
  auto* reset = table->findChild<QAction*>(QStringLiteral("reset_statistics_action"));
  QVERIFY(reset);
  reset->trigger();
  QCOMPARE(names(w), (QStringList{QStringLiteral("Ref"), QStringLiteral("U1")}));
  QCOMPARE(cell(w, 1, quenlit::kColCount), QStringLiteral("0"));
  QCOMPARE(cell(w, 1, quenlit::kColMean), QString());
  QCOMPARE(cell(w, 1, quenlit::kColCorrected), QString());
  QCOMPARE(cell(w, 0, quenlit::kColTrue), QStringLiteral("937.4"));

  // A half-width that is no width goes back to the one in use.
  table->item(1, quenlit::kColHalfWidth)->setText(QStringLiteral("30"));
  QCOMPARE(w.tracks()->tracks().tracks()[1].half_width_hz, std::optional<double>(30.0));
  table->item(1, quenlit::kColHalfWidth)->setText(QStringLiteral("-1"));
  QCOMPARE(cell(w, 1, quenlit::kColHalfWidth), QStringLiteral("30"));

}

void TracksTest::tracksAreStoredAndRestored() {
  {
    Shown rig;
    READY(rig);
    AudioAnalyzer& w = *rig.window;
    ctrl_click(w, kLow, Qt::ControlModifier | Qt::ShiftModifier);
    ctrl_click(w, kHigh);
    table_of(w)->item(0, quenlit::kColTrue)->setText(QStringLiteral("937.45"));
    table_of(w)->item(1, quenlit::kColHalfWidth)->setText(QStringLiteral("20"));
    QVERIFY(!w.save_config());
  }
  auto fake = std::make_shared<FakeBackend>();
  fake->block_limit = 0;
  AudioAnalyzer again(fake);
  QCOMPARE(names(again), (QStringList{QStringLiteral("Ref"), QStringLiteral("U1")}));
  const auto& tracks = again.tracks()->tracks().tracks();
  QVERIFY(std::fabs(tracks[0].frequency - kLow) < 1e-3);
  QVERIFY(std::fabs(tracks[1].frequency - kHigh) < 1e-3);
  QCOMPARE(tracks[0].true_text, std::string("937.45"));
  QCOMPARE(tracks[1].half_width_hz, std::optional<double>(20.0));
  QVERIFY(!tracks[0].half_width_hz);
  QCOMPARE(cell(again, 0, quenlit::kColTrue), QStringLiteral("937.45"));
  QCOMPARE(cell(again, 1, quenlit::kColHalfWidth), QStringLiteral("20"));

  // Unpinned, the keys go again.
  again.tracks()->remove("Ref");
  again.tracks()->remove("U1");
  QVERIFY(!again.save_config());
  QSettings stored(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quenlit"), QString());
  for (const QString& key : stored.allKeys()) QVERIFY2(!key.startsWith(QStringLiteral("tracks")), qPrintable(key));
  // Entries this program did not write are passed over.
  stored.beginWriteArray(QStringLiteral("tracks"), 2);
  stored.setArrayIndex(0);
  stored.setValue(QStringLiteral("role"), QStringLiteral("unknown"));
  stored.setValue(QStringLiteral("frequency"), QStringLiteral("1e400"));
  stored.setValue(QStringLiteral("unit"), QStringLiteral("Hz"));
  stored.setArrayIndex(1);
  stored.setValue(QStringLiteral("role"), QStringLiteral("unknown"));
  stored.setValue(QStringLiteral("frequency"), QStringLiteral("700"));
  stored.setValue(QStringLiteral("unit"), QStringLiteral("Hz"));
  stored.endArray();
  stored.sync();
  AudioAnalyzer third(fake);
  QCOMPARE(names(third), QStringList{QStringLiteral("U1")});
  QCOMPARE(third.tracks()->tracks().tracks()[0].frequency, 700.0);
}

namespace {

// A window capturing the two tones live, shown, its refresh called by the
// test once per new mean it wants.
struct Live {
  std::shared_ptr<FakeBackend> fake = std::make_shared<FakeBackend>();
  std::unique_ptr<AudioAnalyzer> window;

  bool start() {
    fake->device_list = {quenlit::DeviceInfo{0, "Mic", 1, kRate}};
    fake->source = two_tones();
    window = std::make_unique<AudioAnalyzer>(fake);
    AudioAnalyzer& w = *window;
    for (QTimer* t : w.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (t->interval() == 50) t->stop();
    }
    control<QLineEdit>(w, "center_input")->setText(QStringLiteral("1200"));
    control<QLineEdit>(w, "span_input")->setText(QStringLiteral("600"));
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) return false;
    if (!QTest::qWaitFor([&] { return fake->opened == 1; }, 5000)) return false;
    control<QSlider>(w, "fft_slider")->setValue(10);
    if (!tick_new()) return false;
    w.plot()->replot();  // lays out the axes, so that pixels map to Hz
    return true;
  }

  // A tick sure to draw a mean not drawn before: the view may have drawn one
  // newer than latest() showed, so the wait is for one past what it drew.
  bool tick_new() {
    AudioAnalyzer& w = *window;
    const bool fresh = QTest::qWaitFor(
        [&] {
          const auto s = w.accumulator().latest();
          return s && s->serial > w.view().drawn_serial();
        },
        5000);
    if (!fresh) return false;
    w.update_ui();
    return true;
  }
};

}  // namespace

void TracksTest::runWritesTheTracksFileBesideThePeaks() {
  Live live;
  QVERIFY(live.start());
  AudioAnalyzer& w = *live.window;
  const auto tick_new = [&] { return live.tick_new(); };
  auto* log = control<QPushButton>(w, "log_btn");
  log->click();
  QVERIFY(log->isChecked());
  QVERIFY(tick_new());
  // No track, no tracks file.
  QCOMPARE(QDir(logs()).entryList({QStringLiteral("*.csv")}).size(), 1);
  const QString peaks = QDir(logs()).filePath(QDir(logs()).entryList({QStringLiteral("*.csv")}).first());

  ctrl_click(w, kLow, Qt::ControlModifier | Qt::ShiftModifier);
  ctrl_click(w, kHigh);
  table_of(w)->item(0, quenlit::kColTrue)->setText(QStringLiteral("937.4"));
  constexpr int kTicks = 12;
  QStringList last_cells;
  for (int i = 0; i < kTicks; ++i) {
    QVERIFY(tick_new());
    last_cells = QStringList{cell(w, 0, quenlit::kColLast), cell(w, 0, quenlit::kColLevel),
                             cell(w, 1, quenlit::kColLast), cell(w, 1, quenlit::kColLevel),
                             cell(w, 1, quenlit::kColDiff)};
  }
  // A picture of the window with its tracks, for a person to look at.
  if (const QByteArray dir = qgetenv("QUENLIT_SHOT_DIR"); !dir.isEmpty()) {
    table_of(w)->selectRow(1);
    QTest::qWait(100);  // lets the queued replots draw before the grab
    w.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/tracks.png"));
  }
  log->click();
  QVERIFY(!log->isChecked());

  QString tracks_path = peaks;
  tracks_path.replace(QStringLiteral(".csv"), QStringLiteral("-tracks.csv"));
  QFile f(tracks_path);
  QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(tracks_path));
  const QByteArray bytes = f.readAll();
  QVERIFY(bytes.endsWith('\n'));
  QStringList rows;
  QString columns;
  bool comments = false;
  for (const QString& line : QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    if (line.startsWith(QLatin1Char('#'))) {
      comments = true;
    } else if (columns.isEmpty()) {
      columns = line;
    } else {
      rows << line;
    }
  }
  QVERIFY(comments);
  QCOMPARE(columns, QStringLiteral("utc,elapsed_s,track,frequency,unit,level_db,difference,corrected"));
  QCOMPARE(rows.size(), 2 * kTicks);
  const QStringList ref = rows[rows.size() - 2].split(QLatin1Char(','));
  const QStringList u1 = rows.last().split(QLatin1Char(','));
  QCOMPARE(ref.size(), 8);
  QCOMPARE(u1.size(), 8);
  QCOMPARE(ref[0], u1[0]);
  QCOMPARE(ref[2], QStringLiteral("Ref"));
  QCOMPARE(u1[2], QStringLiteral("U1"));
  QCOMPARE((QStringList{ref[3], ref[5], u1[3], u1[5], u1[6]}), last_cells);
  QCOMPARE(ref[6], QString());
  QCOMPARE(u1[7], QStringLiteral("1499.9"));
  // The peaks file keeps its own columns: no track goes into it.
  QFile p(peaks);
  QVERIFY(p.open(QIODevice::ReadOnly));
  QVERIFY(p.readAll().contains("\nutc,elapsed_s,rank,frequency,unit,level_db,u_hz,dial_hz\n"));
}

void TracksTest::tracksFileThatCannotBeMadeEndsTheRun() {
  Live live;
  QVERIFY(live.start());
  AudioAnalyzer& w = *live.window;
  auto* log = control<QPushButton>(w, "log_btn");
  log->click();
  QVERIFY(live.tick_new());
  const QString peaks = QDir(logs()).filePath(QDir(logs()).entryList({QStringLiteral("*.csv")}).value(0));
  QString taken = peaks;
  taken.replace(QStringLiteral(".csv"), QStringLiteral("-tracks.csv"));
  QVERIFY(QDir().mkdir(taken));  // the name is taken, by a folder
  ctrl_click(w, kHigh);
  QVERIFY(live.tick_new());
  QVERIFY(!log->isChecked());
  const QString line = control<QLabel>(w, "track_label")->text();
  QVERIFY2(line.startsWith(QStringLiteral("Log: cannot write ") + QDir::toNativeSeparators(taken) + QStringLiteral(": ")),
           qPrintable(line));
  // The peaks file stays whole, and measuring goes on.
  QFile p(peaks);
  QVERIFY(p.open(QIODevice::ReadOnly));
  QVERIFY(p.readAll().endsWith('\n'));
  const QString before = cell(w, 0, quenlit::kColCount);
  QVERIFY(live.tick_new());
  QVERIFY(cell(w, 0, quenlit::kColCount) != before);
}

int main(int argc, char** argv) {
  return quenlit::testing::run_isolated<TracksTest>(argc, argv);
}

#include "tracks_test.moc"
