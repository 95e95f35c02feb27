// A measurement run from the "Log" button: the CSV rows against the status
// line of the same tick, the run's statistics line and plot, settings changed
// mid-run, and the errors that end a run, on spectra from a scripted backend.

#include "run/measurement_run.h"

#include <qcustomplot.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <memory>
#include <numbers>

#include "app/audio_analyzer.h"
#include "app/plot_menu.h"
#include "support/fake_backend.h"
#include "support/gui_helpers.h"
#include "support/isolated_gui_test.h"

using quenlit::AudioAnalyzer;
using quenlit::DeviceInfo;
using quenlit::testing::control;
using quenlit::testing::FakeBackend;
using quenlit::testing::status_entries;

namespace {

constexpr int kRate = 48000;

// One frame per block at N = 1024: the loud tone moves by 0.37 Hz from block to
// block over 18 Hz (less than the 2 bins that would start a segment), so every
// spectrum lists other numbers; a second tone at 2800 Hz is rank 2. Both run
// without a break in phase, so that a frame which straddles two blocks (after
// a restart) holds no click that would lift the noise floor.
FakeBackend::Source wandering_tone() {
  return [](std::int64_t position, float* block, unsigned long frames) {
    for (unsigned long i = 0; i < frames; ++i) {
      const std::int64_t p = position + static_cast<std::int64_t>(i);
      const std::int64_t b = p / 1024, cycles = b / 50, within = b % 50;
      // Cycles of the loud tone before block b, in units of 1024/kRate s, then in it.
      const double before = 700.0 * static_cast<double>(b) +
                            0.37 * (1225.0 * static_cast<double>(cycles) +
                                    0.5 * static_cast<double>(within * (within - 1)));
      const double hz = 700.0 + 0.37 * static_cast<double>(within);
      const double turns = std::fmod(before * 1024.0 / kRate, 1.0) +
                           hz * static_cast<double>(p - 1024 * b) / kRate;
      const double t2800 = std::fmod(2800.0 * static_cast<double>(p) / kRate, 1.0);
      block[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * turns) +
                                    0.1 * std::sin(2.0 * std::numbers::pi * t2800));
    }
  };
}

struct Row {
  QString utc, elapsed, rank, frequency, unit, level, u, dial;
};

// The CSV's comment lines and rows. Rank 1 starts the rows of a spectrum
// (two spectra may share a millisecond).
struct Csv {
  QStringList comments;
  QString columns;
  QList<Row> rows;
  bool whole_lines = true;  // every line ends with a newline and every row has eight fields

  int spectra() const {
    return static_cast<int>(std::count_if(
        rows.begin(), rows.end(), [](const Row& r) { return r.rank == QStringLiteral("1"); }));
  }
  QList<Row> last_spectrum() const {
    qsizetype first = rows.size();
    while (first > 0 && rows[first - 1].rank != QStringLiteral("1")) --first;
    return first > 0 ? rows.mid(first - 1) : QList<Row>{};
  }
};

Csv read_csv(const QString& path) {
  Csv out;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    out.whole_lines = false;
    return out;
  }
  const QByteArray bytes = f.readAll();
  out.whole_lines = bytes.isEmpty() || bytes.endsWith('\n');
  for (const QByteArray& raw : bytes.split('\n')) {
    const QString line = QString::fromUtf8(raw);
    if (line.isEmpty()) continue;
    if (line.startsWith(QLatin1Char('#'))) {
      out.comments << line;
      continue;
    }
    if (out.columns.isEmpty()) {
      out.columns = line;
      continue;
    }
    const QStringList fields = line.split(QLatin1Char(','));
    if (fields.size() != 8) {
      out.whole_lines = false;
      continue;
    }
    out.rows.append(
        Row{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], fields[7]});
  }
  return out;
}

// The file once the writer has put `spectra` spectra into it (or as it is
// after five seconds, for the caller's checks to fail on).
Csv wait_csv(const QString& path, int spectra) {
  Csv csv;
  (void)QTest::qWaitFor(
      [&] {
        csv = read_csv(path);
        return csv.spectra() >= spectra;
      },
      5000);
  return csv;
}

QStringList frequencies(const QList<Row>& rows) {
  QStringList out;
  for (const Row& r : rows) out << r.frequency;
  return out;
}

struct Rig {
  std::shared_ptr<FakeBackend> fake = std::make_shared<FakeBackend>();
  std::unique_ptr<AudioAnalyzer> window;

  Rig() {
    fake->device_list = {DeviceInfo{0, "Mic", 1, kRate}};
    fake->source = wandering_tone();
    window = std::make_unique<AudioAnalyzer>(fake);
    // The test calls the tick itself, once per spectrum it wants recorded.
    for (QTimer* t : window->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (t->interval() == 50) t->stop();
    }
    control<QLineEdit>(*window, "center_input")->setText(QStringLiteral("1750"));
    control<QLineEdit>(*window, "span_input")->setText(QStringLiteral("1250"));
    control<QSlider>(*window, "avg_slider")->setValue(1);
  }

  void capture() {
    QVERIFY(QTest::qWaitFor([&] { return fake->opened == 1; }, 5000));
    control<QSlider>(*window, "fft_slider")->setValue(10);
    QVERIFY(QTest::qWaitFor([&] { return window->accumulator().latest() != nullptr; }, 5000));
  }

  // A tick sure to draw a mean not drawn before: the view may have drawn one
  // newer than latest() showed (prepared by the worker just before it became
  // the latest), so the wait is for one past what the view drew.
  void tick_new() {
    QVERIFY(QTest::qWaitFor(
        [&] {
          const auto s = window->accumulator().latest();
          return s && s->serial > window->view().drawn_serial();
        },
        5000));
    window->update_ui();
  }

  QPushButton* log() const { return control<QPushButton>(*window, "log_btn"); }
  QLabel* track() const { return control<QLabel>(*window, "track_label"); }
  // The spectra the run has recorded, as its line counts them.
  int recorded() const {
    const auto m = QRegularExpression(QStringLiteral("^Track: n=(\\d+) ")).match(track()->text());
    return m.hasMatch() ? m.captured(1).toInt() : -1;
  }
  QWidget* track_plot() const { return control<QWidget>(*window, "track_plot"); }
};

#define RUN_STEP(step)                      \
  do {                                      \
    step;                                   \
    if (QTest::currentTestFailed()) return; \
  } while (false)

}  // namespace

class MeasurementRunTest : public QObject {
  Q_OBJECT

 public:
  explicit MeasurementRunTest(QString home) : home_(std::move(home)) {}

 private slots:
  void init();

  void logButtonSitsBetweenClearAndAbout();
  void rowsAreTheStatusLineOfTheSameTick();
  void settingsChangedMidRunAreNoted();
  void folderUnderAFileEndsTheRunAtOnce();
  void readOnlyFolderEndsTheRunAtOnce();
  void failedWriteEndsTheRunAndMeasuringGoesOn();
  void deletedFolderEndsTheRun();
  void folderWithoutHomeReadsAsAPath();
  void plotStaysBoundedAndCentredOverALongRun();

 private:
  QString documents() const { return home_ + QStringLiteral("/Documents"); }
  QString logs() const { return documents() + QStringLiteral("/Quenlit"); }
  QString only_log() const {
    const QStringList files = QDir(logs()).entryList({QStringLiteral("*.csv")}, QDir::Files);
    return files.size() == 1 ? QDir(logs()).filePath(files.first()) : QString();
  }

  QString home_;
  int settings_serial_ = 0;
};

void MeasurementRunTest::init() {
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                     home_ + QStringLiteral("/settings/%1").arg(++settings_serial_));
  QFile::setPermissions(logs(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QDir(documents()).removeRecursively();
  QFile::remove(documents());
  // The documents folder is the temporary HOME's, never the machine's.
  QCOMPARE(quenlit::default_run_folder(), logs());
}

void MeasurementRunTest::logButtonSitsBetweenClearAndAbout() {
  auto fake = std::make_shared<FakeBackend>();
  fake->block_limit = 0;
  AudioAnalyzer window(fake);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  auto* log = control<QPushButton>(window, "log_btn");
  QCOMPARE(log->text(), QStringLiteral("Log"));
  QVERIFY(log->isCheckable());
  QVERIFY(!log->isChecked());
  QCOMPARE(log->width(), 50);
  const int clear = control<QWidget>(window, "clear_btn")->x();
  const int about = control<QWidget>(window, "about_btn")->x();
  QVERIFY(clear < log->x() && log->x() < about);
  // Nothing of a run shows before one starts.
  QVERIFY(!control<QWidget>(window, "track_plot")->isVisible());
  QVERIFY(!control<QWidget>(window, "track_label")->isVisible());
  QVERIFY(!QFileInfo::exists(logs()));

  const QSize before = window.size();
  log->click();
  QVERIFY(control<QWidget>(window, "track_plot")->isVisible());
  QVERIFY(control<QWidget>(window, "track_label")->isVisible());
  QTRY_COMPARE(control<QWidget>(window, "track_plot")->height(), 160);
  QCOMPARE(window.size(), before);  // the spectrum plot gives up the room
}

void MeasurementRunTest::rowsAreTheStatusLineOfTheSameTick() {
  Rig rig;
  AudioAnalyzer& w = *rig.window;
  RUN_STEP(rig.capture());
  // The newest mean on screen, and no other to come for now.
  w.stop_stream();
  w.accumulator().wait_idle();
  w.update_ui();
  rig.log()->click();
  QVERIFY(rig.log()->isChecked());
  const QString path = only_log();
  QVERIFY2(!path.isEmpty(), qPrintable(logs()));
  QVERIFY(QFileInfo(path).fileName().contains(
      QRegularExpression(QStringLiteral("^quenlit-\\d{8}-\\d{6}Z\\.csv$"))));
  QCOMPARE(rig.track()->text(), QStringLiteral("Track: n=0 | ") + QFileInfo(path).fileName());
  // The spectrum on screen when the run started is not the run's.
  w.update_ui();
  QCOMPARE(rig.recorded(), 0);
  w.restart_stream();

  constexpr int kTicks = 6;
  QStringList firsts;
  for (int i = 0; i < kTicks; ++i) {
    RUN_STEP(rig.tick_new());
    const QStringList listed = status_entries(w);
    QVERIFY(listed.size() >= 2);
    // In the file within moments, while the run goes on.
    const Csv csv = wait_csv(path, i + 1);
    QCOMPARE(csv.spectra(), i + 1);
    const QList<Row> rows = csv.last_spectrum();
    QCOMPARE(frequencies(rows), listed);
    for (int r = 0; r < rows.size(); ++r) {
      QCOMPARE(rows[r].utc, rows[0].utc);
      QCOMPARE(rows[r].elapsed, rows[0].elapsed);
      QCOMPARE(rows[r].rank, QString::number(r + 1));
      QCOMPARE(rows[r].unit, QStringLiteral("Hz"));
      QVERIFY2(rows[r].level.contains(QRegularExpression(QStringLiteral("^-?\\d+\\.\\d\\d$"))),
               qPrintable(rows[r].level));
      // The parabola's uncertainty is at least its own bias, 0.0092 bin of
      // 46.875 Hz, and not much more for the two tones; a further listed
      // maximum stands among side lobes, which its u says.
      QVERIFY2(rows[r].u.contains(QRegularExpression(QStringLiteral("^\\d+\\.?\\d*$"))) &&
                   rows[r].u.toDouble() >= 0.43 && (r >= 2 || rows[r].u.toDouble() < 1.0),
               qPrintable(QStringLiteral("rank %1 at %2 Hz, %3 dB: u %4")
                              .arg(rows[r].rank, rows[r].frequency, rows[r].level, rows[r].u)));
      QCOMPARE(rows[r].dial, QString());  // no rig
    }
    firsts << listed.first();
    QVERIFY2(rig.track()->text().startsWith(
                 QStringLiteral("Track: n=%1 | last %2 | mean ").arg(i + 1).arg(listed.first())),
             qPrintable(rig.track()->text()));
  }
  QVERIFY2(firsts.removeDuplicates() < kTicks - 1, "the spectra should differ");
  const auto* readings = qobject_cast<QCustomPlot*>(rig.track_plot())->graph(0);
  QCOMPARE(readings->dataCount(), kTicks);

  // A tick without a new mean records nothing.
  w.stop_stream();
  w.accumulator().wait_idle();
  w.update_ui();  // may still find a newer mean than the last tick drew
  const int written = rig.recorded();
  QVERIFY(written == kTicks || written == kTicks + 1);
  w.update_ui();
  w.update_ui();
  QCOMPARE(rig.recorded(), written);
  rig.log()->click();  // ends the run once the file has everything
  QVERIFY(!rig.log()->isChecked());
  const Csv csv = read_csv(path);
  QCOMPARE(csv.spectra(), written);
  QVERIFY(csv.whole_lines);
  QCOMPARE(csv.columns, QStringLiteral("utc,elapsed_s,rank,frequency,unit,level_db,u_hz,dial_hz"));
  QCOMPARE(csv.comments.first(), QStringLiteral("# Quenlit 1.0 measurement run"));
  QVERIFY(csv.comments.contains(QStringLiteral("# device: Mic")));
  QVERIFY(csv.comments.contains(QStringLiteral("# frame length: 1024")));
  QVERIFY(csv.comments.contains(QStringLiteral("# mode: audio")));
  // The figures and the plot stay after the run.
  QVERIFY(rig.track()->text().startsWith(QStringLiteral("Track: n=%1 | ").arg(written)));
  QVERIFY(rig.track_plot()->isVisibleTo(&w));

  // The next run starts afresh, in a file of its own.
  w.restart_stream();
  rig.log()->click();
  QCOMPARE(QDir(logs()).entryList({QStringLiteral("*.csv")}, QDir::Files).size(), 2);
  QVERIFY(rig.track()->text().startsWith(QStringLiteral("Track: n=0 | ")));
  rig.log()->click();
}

void MeasurementRunTest::settingsChangedMidRunAreNoted() {
  Rig rig;
  AudioAnalyzer& w = *rig.window;
  RUN_STEP(rig.capture());
  rig.log()->click();
  const QString path = only_log();
  RUN_STEP(rig.tick_new());
  RUN_STEP(rig.tick_new());

  control<QSlider>(w, "avg_slider")->setValue(2);
  RUN_STEP(rig.tick_new());
  Csv csv = wait_csv(path, 3);
  QVERIFY2(csv.comments.last().startsWith(QStringLiteral("# changed at ")) &&
               csv.comments.last().endsWith(QStringLiteral("): Avg 1 -> 2")),
           qPrintable(csv.comments.last()));
  QCOMPARE(csv.spectra(), 3);
  QVERIFY(rig.track()->text().startsWith(QStringLiteral("Track: n=3 | ")));

  // Another estimator or clock correction: the same axis, but read another way.
  control<QCheckBox>(w, "exact_cb")->setChecked(true);
  control<QLineEdit>(w, "ppm_input")->setText(QStringLiteral("12.5"));
  RUN_STEP(rig.tick_new());
  csv = wait_csv(path, 4);
  QVERIFY2(csv.comments.last().endsWith(
               QStringLiteral("): estimator parabola -> exact; clock +0.0000 ppm -> +12.5000 ppm")),
           qPrintable(csv.comments.last()));
  QCOMPARE(frequencies(csv.last_spectrum()), status_entries(w));
  QVERIFY2(rig.track()->text().startsWith(QStringLiteral("Track: n=1 | ")) &&
               rig.track()->text().contains(QStringLiteral(" | segment 2 | ")),
           qPrintable(rig.track()->text()));

  // Another axis: the rows switch to kHz and the statistics start a new segment.
  control<QCheckBox>(w, "rf_check")->setChecked(true);
  RUN_STEP(rig.tick_new());
  csv = wait_csv(path, 5);
  QVERIFY2(csv.comments.last().endsWith(QStringLiteral(
               "mode audio -> LSB, Nominal 5000 kHz, Deviated 5000 kHz, Current 540 kHz, "
               "Center 1750 Hz")),
           qPrintable(csv.comments.last()));
  QCOMPARE(csv.last_spectrum().first().unit, QStringLiteral("kHz"));
  QCOMPARE(frequencies(csv.last_spectrum()), status_entries(w));
  QVERIFY2(rig.track()->text().startsWith(QStringLiteral("Track: n=1 | last ") +
                                          status_entries(w).first()) &&
               rig.track()->text().contains(QStringLiteral(" | segment 3 | ")),
           qPrintable(rig.track()->text()));
  rig.log()->click();
  QVERIFY(read_csv(path).whole_lines);
}

// Fails for root too: the documents "folder" is a file.
void MeasurementRunTest::folderUnderAFileEndsTheRunAtOnce() {
  QFile blocker(documents());
  QVERIFY(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  Rig rig;
  RUN_STEP(rig.capture());
  rig.log()->click();
  QVERIFY(!rig.log()->isChecked());
  QCOMPARE(rig.track()->text(),
           QStringLiteral("Log: cannot write %1: Not a directory").arg(logs()));
  QVERIFY(rig.track()->isVisibleTo(rig.window.get()));
  QVERIFY(!rig.track_plot()->isVisibleTo(rig.window.get()));
  // Measuring goes on.
  RUN_STEP(rig.tick_new());
  QVERIFY(!status_entries(*rig.window).isEmpty());

  QVERIFY(QFile::remove(documents()));
  rig.log()->click();
  QVERIFY(rig.log()->isChecked());
  QVERIFY(rig.track()->text().startsWith(QStringLiteral("Track: n=0 | quenlit-")));
  rig.log()->click();
}

void MeasurementRunTest::readOnlyFolderEndsTheRunAtOnce() {
#ifdef _WIN32
  QSKIP("Windows folders have no POSIX write permission to take away");
#else
  if (geteuid() == 0) QSKIP("root writes into read-only folders");
#endif
  QVERIFY(QDir().mkpath(logs()));
  QVERIFY(QFile::setPermissions(logs(), QFile::ReadOwner | QFile::ExeOwner));
  Rig rig;
  RUN_STEP(rig.capture());
  rig.log()->click();
  QVERIFY(!rig.log()->isChecked());
  QVERIFY2(
      rig.track()->text().startsWith(QStringLiteral("Log: cannot write %1/quenlit-").arg(logs())) &&
          rig.track()->text().endsWith(QStringLiteral(".csv: Permission denied")),
      qPrintable(rig.track()->text()));
}

// A file that stops growing mid-run, as on a full disk (here a file size
// limit): the run ends as soon as the writer finds out, and the file keeps
// its whole rows.
void MeasurementRunTest::failedWriteEndsTheRunAndMeasuringGoesOn() {
#ifdef _WIN32
  QSKIP("Windows has no file size limit to make a write fail this way");
#else
  Rig rig;
  AudioAnalyzer& w = *rig.window;
  RUN_STEP(rig.capture());
  rig.log()->click();
  const QString path = only_log();
  RUN_STEP(rig.tick_new());
  RUN_STEP(rig.tick_new());
  QVERIFY(rig.track()->text().startsWith(QStringLiteral("Track: n=2 | ")));
  QCOMPARE(wait_csv(path, 2).spectra(), 2);

  rlimit saved{};
  QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit full = saved;
  full.rlim_cur = static_cast<rlim_t>(QFileInfo(path).size() + 20);  // part of a row fits
  QCOMPARE(setrlimit(RLIMIT_FSIZE, &full), 0);
  rig.tick_new();
  const bool ended = QTest::qWaitFor(
      [&] {
        w.update_ui();
        return !rig.log()->isChecked();
      },
      5000);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  if (QTest::currentTestFailed()) return;

  QVERIFY(ended);
  QCOMPARE(rig.track()->text(), QStringLiteral("Log: cannot write %1: File too large").arg(path));
  QVERIFY(rig.track_plot()->isVisibleTo(&w));  // the readings so far stay on show
  const Csv csv = read_csv(path);
  QVERIFY(csv.whole_lines);
  QCOMPARE(csv.spectra(), 2);

  control<QLabel>(w, "peak_label")->clear();
  RUN_STEP(rig.tick_new());
  QVERIFY(!status_entries(w).isEmpty());
  QCOMPARE(read_csv(path).spectra(), 2);
#endif
}

// Rows written on into a file whose folder was deleted would reach nobody:
// the run ends at the next write and says so.
void MeasurementRunTest::deletedFolderEndsTheRun() {
  Rig rig;
  AudioAnalyzer& w = *rig.window;
  RUN_STEP(rig.capture());
  rig.log()->click();
  const QString path = only_log();
  RUN_STEP(rig.tick_new());
  QCOMPARE(wait_csv(path, 1).spectra(), 1);

  QVERIFY(QDir(logs()).removeRecursively());
  rig.tick_new();
  QVERIFY(QTest::qWaitFor(
      [&] {
        w.update_ui();
        return !rig.log()->isChecked();
      },
      5000));
  QCOMPARE(rig.track()->text(),
           QStringLiteral("Log: cannot write %1: No such file or directory").arg(path));
  QVERIFY(!QFileInfo::exists(logs()));  // nor made again
}

// With HOME unset Qt takes "/" for the home folder; the documents folder
// under it still reads as one path, not "//Documents".
void MeasurementRunTest::folderWithoutHomeReadsAsAPath() {
  const QByteArray home = qgetenv("HOME");
  qunsetenv("HOME");
  const QString folder = quenlit::default_run_folder();
  const QString start = quenlit::PlotMenu::start_folder();
  qputenv("HOME", home);
  QVERIFY2(!folder.isEmpty() && !folder.startsWith(QStringLiteral("//")), qPrintable(folder));
  QCOMPARE(folder, QDir::cleanPath(folder));
  QVERIFY(folder.endsWith(QStringLiteral("/Documents/Quenlit")));
  QVERIFY2(!start.startsWith(QStringLiteral("//")), qPrintable(start));
}

// Thousands of spectra straight into a run: its plot keeps a bounded, evenly
// thinned set ending with the newest reading (added one by one between the
// thinnings), and its y axis centres on the mean.
void MeasurementRunTest::plotStaysBoundedAndCentredOverALongRun() {
  QWidget host;
  quenlit::MeasurementRun run(&host);
  quenlit::RunSettings settings;
  settings.fs = kRate;
  settings.fft_len = 1024;
  QVERIFY(run.start(logs(), settings, 0));
  quenlit::ViewTexts drawn;
  drawn.precision = 3;
  drawn.bin_res = 46.875;
  constexpr int kSpectra = 1500;
  quenlit::TrackPoints expected;
  double sum = 0.0;
  for (int i = 0; i < kSpectra; ++i) {
    const double hz = 1000.0 + 1e-3 * i;  // tells the readings apart
    drawn.serial = static_cast<std::uint64_t>(i + 1);
    drawn.listed.texts = {QString::number(hz, 'f', 3).toStdString()};
    drawn.listed.peaks = {{hz, -20.0}};
    QVERIFY(run.wants(drawn.serial));
    QVERIFY(run.record(drawn, settings));
    expected.add({static_cast<double>(i), hz, 0.0});
    sum += hz;
  }
  QCPGraph* readings = run.plot()->graph(0);
  const auto want = expected.points();
  QVERIFY(want.size() <= 513);
  QCOMPARE(readings->dataCount(), static_cast<int>(want.size()));
  QCOMPARE(run.plot()->graph(1)->dataCount(), static_cast<int>(want.size()));
  for (int i = 0; i < readings->dataCount(); ++i) {
    QCOMPARE(readings->data()->at(i)->value, want[static_cast<std::size_t>(i)].f);
  }
  const QCPRange y = run.plot()->yAxis->range();
  QVERIFY(std::abs(y.center() - sum / kSpectra) < 1e-9);
  QVERIFY(y.lower < 1000.0 && y.upper > 1000.0 + 1e-3 * (kSpectra - 1));
  QVERIFY(run.label()->text().startsWith(
      QStringLiteral("Track: n=%1 | last 1001.499 | ").arg(kSpectra)));
  run.stop();
  QCOMPARE(read_csv(run.file_path()).spectra(), kSpectra);
}

int main(int argc, char** argv) {
  return quenlit::testing::run_isolated<MeasurementRunTest>(argc, argv);
}

#include "measurement_run_test.moc"
