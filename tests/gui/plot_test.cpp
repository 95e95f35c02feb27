// The plot as a user reads it: tick labels, colours and contrast.

#include <qcustomplot.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>
#include <cmath>
#include <memory>
#include <numbers>

#include "app/audio_analyzer.h"
#include "app/plot_menu.h"
#include "support/fake_backend.h"
#include "support/file_size_limit.h"
#include "support/gui_helpers.h"
#include "support/isolated_gui_test.h"
#include "support/modal_script.h"
#include "support/stopped_capture.h"

using quenlit::AudioAnalyzer;
using quenlit::DeviceInfo;
using quenlit::testing::control;
using quenlit::testing::status_entries;
using quenlit::testing::FakeBackend;

// The system's words for a folder that does not exist.
#ifdef Q_OS_WIN
const QString kNoSuchFolder = QStringLiteral("Path not found");
#else
const QString kNoSuchFolder = QStringLiteral("No such file or directory");
#endif

namespace {

// Used both to turn sample positions into time and as the rate handed to the capture. The two must
// agree, or the tones land at other frequencies than the tests look for. At N = 1024 it gives bins
// of 48000 / 1024 = 46.875 Hz.
constexpr int kRate = 48000;

// A 1 kHz tone at 0 dBFS and a weaker one at 1.3 kHz.
void two_tones(std::int64_t position, float* block, unsigned long frames) {
  // The time comes from the absolute stream position, not from the index in the block, so the sine
  // runs on without a phase jump where one block meets the next. Position and index are added as
  // integers before the division, which keeps long streams exact.
  for (unsigned long i = 0; i < frames; ++i) {
    const double t = static_cast<double>(position + static_cast<std::int64_t>(i)) / kRate;
    // The factor 0.01 puts the second tone 20 * log10(0.01) = 40 dB below the first. Tests that
    // set a Y range rely on that gap to cut off one tone and keep the other.
    block[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * t) +
                                  0.01 * std::sin(2.0 * std::numbers::pi * 1300.0 * t));
  }
}

// A window that has captured a full average of the two tones at N = 1024 and
// stopped, so that every refresh sees the same mean.
struct Rig : quenlit::testing::StoppedCapture {
  // Building the rig captures nothing yet: each test calls CAPTURE(rig) when it wants data. The
  // cursor test depends on this to see the plot before its first trace.
  Rig() : StoppedCapture(two_tones, kRate) {}
};

// WCAG 2 relative luminance and contrast ratio.
double luminance(const QColor& c) {
  // Undoes the sRGB transfer curve, taking a channel in 0..1 to linear light. The straight piece
  // near black covers values up to 0.04045, the power curve the rest.
  const auto channel = [](double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  // The weights add up to 1, so black gives 0 and white gives 1.
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
// The order of the arguments does not matter, because the lighter colour always goes on top of the
// fraction. The result runs from 1 for equal luminance to 21 for black on white: (1 + 0.05) / (0 +
// 0.05).
double contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
// A colour drawn at its opacity over `background`.
QColor over(const QColor& c, const QColor& background) {
  // Plain source-over blending. The alpha of `background` is ignored and the result is opaque, so
  // the backdrop has to be opaque for the contrast to mean anything. An opacity of 0.3 takes 30 %
  // of each channel from `c` and 70 % from the backdrop.
  const double a = c.alphaF();
  return QColor::fromRgbF(static_cast<float>(c.redF() * a + background.redF() * (1 - a)),
                          static_cast<float>(c.greenF() * a + background.greenF() * (1 - a)),
                          static_cast<float>(c.blueF() * a + background.blueF() * (1 - a)));
}

// Finds an action by its object name. A missing one ends the whole run through qFatal, so callers
// can use the result without a null check.
QAction* action(const AudioAnalyzer& w, const char* name) {
  auto* a = w.findChild<QAction*>(QString::fromLatin1(name));
  if (!a) qFatal("no action %s", name);
  return a;
}

// The rows of a CSV file, split at commas.
QList<QStringList> read_csv(const QString& path) {
  QFile file(path);
  // A file that cannot be opened gives an empty list, so callers check isEmpty() before they read
  // the header in rows[0].
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  QList<QStringList> rows;
  while (!file.atEnd()) {
    // chopped(1) takes off the line feed, which means every line, the last included, has to end in
    // one or it loses its final character. Quotes get no special handling; a comma always starts a
    // new cell.
    rows << QString::fromUtf8(file.readLine()).chopped(1).split(QLatin1Char(','));
  }
  return rows;
}

// Calls `inspect` on the next modal widget other than `shown` to appear, from
// the event loop of whatever blocks meanwhile.
void on_next_modal(QObject* context, std::function<void(QWidget*)> inspect,
                   QWidget* shown = nullptr) {
  // The timer belongs to `context` and dies with it. The function returns at once; the polling
  // happens later, inside the nested event loop that a modal dialog runs, which is how a test can
  // act while its own call is blocked.
  auto* poll = new QTimer(context);
  // Once gone, `shown` reads null: a new dialog at its old address still counts.
  QObject::connect(poll, &QTimer::timeout, context, [poll, inspect, shown = QPointer<QWidget>(shown)] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || w == shown) return;
    // Stopped before `inspect` runs, so that a nested event loop inside it cannot fire the timer
    // again and call it twice. The timer is emitting the signal being handled here, so it is
    // released with deleteLater() and not deleted on the spot.
    poll->stop();
    poll->deleteLater();
    inspect(w);
  });
  poll->start(20);
}

// QCustomPlot keeps the brush behind its axes and tick labels without a getter.
struct PlotBrush : QCustomPlot {
  // The member is protected, but a derived class may name it. &PlotBrush::mBackgroundBrush has the
  // type of a pointer to a QCustomPlot member, so it applies to any plot without a cast, and no
  // PlotBrush object is ever made.
  static QBrush of(const QCustomPlot& plot) { return plot.*(&PlotBrush::mBackgroundBrush); }
};

}  // namespace

// Qt Test runs the private slots in order of declaration. init() comes before each test and again
// before each row of a data-driven one, and a slot ending in _data supplies the rows for the test
// of the same name.
class PlotTest : public QObject {
  Q_OBJECT

 public:
  explicit PlotTest(QString settings_root) : settings_root_(std::move(settings_root)) {}

 private slots:
  void init();

  void adjacentTickLabelsDiffer();
  void textAndTracesStandOutFromTheBackground();
  void cursorReadoutFollowsTheMouse_data();
  void cursorReadoutFollowsTheMouse();
  void copyPeaksGivesTheStatusLineWithLevels();
  void shortcutsWorkUnlessAFieldTakesTheKey();
  void exportedTraceReadsBack();
  void savedImageHasThePlotsSize();
  void dialogsStartInDocumentsAndFailuresSayWhy();
  void exportIsWrittenOffTheWindowAndAppearsWhole();
  void fullDiskSaysWhyAndKeepsTheEarlierFile();
  void labelsOnlyForPeaksInTheYRange_data();
  void labelsOnlyForPeaksInTheYRange();

 private:
  QString settings_root_;
  // Counts up for the life of the object, so no two calls of init() share a settings folder.
  int settings_serial_ = 0;
};

void PlotTest::init() {
  // Points user settings in INI format at a new folder, /1 for the first call, /2 for the next, so
  // what one test stores cannot reach another. QSettings objects that already exist keep their old
  // path, so this has to happen before a test builds its window.
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                     settings_root_ + QStringLiteral("/%1").arg(++settings_serial_));
}

// Goes through centres and spans from very narrow to the full band in both modes, and checks the
// labels as text against the tick positions the axis holds. Labels are parsed back to numbers, so
// a comma from the German locale would fail the conversion.
void PlotTest::adjacentTickLabelsDiffer() {
  Rig rig;
  AudioAnalyzer& w = *rig.window;
  w.resize(1200, 850);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  CAPTURE(rig);
  // The labels keep '.' whatever the plot's or the program's locale.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  w.plot()->setLocale(QLocale(QLocale::German, QLocale::Germany));

  const struct {
    bool rf;
    const char* center;  // Hz, or the "Current (kHz):" value in RF mode
    const char* span;    // half-width in Hz in both modes
  } cases[] = {
      {false, "500", "0.25"},   {false, "1000", "1"},      {false, "7055", "10"},
      {false, "1234.5", "37"},  {false, "23999.75", "0.25"}, {false, "500", "100"},
      {false, "3000", "2500"},  {false, "12000", "12000"},
      {true, "14100", "10"},    {true, "7055", "10"},       {true, "7055", "20"},
      {true, "14100", "0.25"},  {true, "540", "1"},         {true, "5000.0005", "3"},
      {true, "28074.123", "150"}, {true, "14100", "3000"},  {true, "14100", "24000"},
  };
  for (const auto& c : cases) {
    const QString name = QStringLiteral("%1 %2 +/- %3 Hz")
                             .arg(c.rf ? QStringLiteral("RF") : QStringLiteral("audio"),
                                  QString::fromLatin1(c.center), QString::fromLatin1(c.span));
    // The mode decides which field holds the centre: crf_input in RF mode, center_input otherwise.
    // The field of the other mode keeps what an earlier case typed.
    control<QCheckBox>(w, "rf_check")->setChecked(c.rf);
    rig.set_text(c.rf ? "crf_input" : "center_input", QString::fromLatin1(c.center));
    rig.set_text("span_input", QString::fromLatin1(c.span));
    w.update_ui();
    // Ticks and labels are rebuilt during a replot. It has to be immediate, since a queued one
    // would leave the previous case's vectors to be read below.
    w.plot()->replot(QCustomPlot::rpImmediateRefresh);

    QCPAxis* x = w.plot()->xAxis;
    // The span is typed in Hz in both modes, but the RF axis is in kHz: a span of 10 becomes a
    // half-width of 0.01 there.
    const double half = std::atof(c.span) / (c.rf ? 1000.0 : 1.0);
    // The tolerance scales with the upper end and not with the width, because the width is a small
    // difference of large numbers. At 28074.123 kHz +/- 150 Hz it is about 0.00003 kHz on a width
    // of 0.3.
    QVERIFY2(std::abs(x->range().size() - 2 * half) < 1e-9 * x->range().upper, qPrintable(name));
    const QVector<double> ticks = x->tickVector();
    const QVector<QString> labels = x->tickVectorLabels();
    // Equal sizes let one index serve ticks and labels, and a minimum of three keeps the neighbour
    // check from passing on an almost empty axis.
    QVERIFY2(labels.size() >= 3 && labels.size() == ticks.size(), qPrintable(name));
    // The first label sets the number of decimals the others are held to; without a point it is 0.
    const int decimals =
        labels[0].contains(QLatin1Char('.')) ? labels[0].section(QLatin1Char('.'), 1).size() : 0;
    bool some_last_digit_not_zero = false;
    for (int i = 0; i < labels.size(); ++i) {
      const QString what = name + QStringLiteral(": ") + QStringList(labels.toList()).join(' ');
      bool ok = false;
      const double value = labels[i].toDouble(&ok);  // QString reads '.' only
      QVERIFY2(ok, qPrintable(what));
      // One number of decimals along the axis, and each label true to its tick.
      const int d =
          labels[i].contains(QLatin1Char('.')) ? labels[i].section(QLatin1Char('.'), 1).size() : 0;
      QVERIFY2(d == decimals, qPrintable(what));
      // A label may be off by half a unit in its last digit, as correct rounding allows: 0.05 with
      // one decimal, 0.005 with two. The factor just above 1 lets an exact tie pass despite
      // floating-point error.
      QVERIFY2(std::abs(value - ticks[i]) <= 0.5 * std::pow(10.0, -decimals) * (1 + 1e-9),
               qPrintable(what));
      if (i > 0) QVERIFY2(labels[i] != labels[i - 1], qPrintable(what));
      if (decimals > 0 && !labels[i].endsWith(QLatin1Char('0'))) some_last_digit_not_zero = true;
    }
    // Decimals that never change would be noise: some label ends in another digit.
    if (decimals > 0) QVERIFY2(some_last_digit_not_zero, qPrintable(name));
  }
  // The default locale belongs to the whole process, so it is set back for the tests that follow.
  QLocale::setDefault(QLocale::c());
}

// Gathers everything drawn in colour together with the surface behind it, then holds the whole
// list to one contrast limit. Something new on the plot needs only another entry in `drawn`.
void PlotTest::textAndTracesStandOutFromTheBackground() {
  Rig rig;
  AudioAnalyzer& w = *rig.window;
  CAPTURE(rig);
  // 1150 +/- 300 Hz shows 850 to 1450 Hz, which takes in both tones, so at least two peak labels
  // are there to check.
  rig.set_text("center_input", QStringLiteral("1150"));
  rig.set_text("span_input", QStringLiteral("300"));
  w.update_ui();
  // Taken between two updates: the first provides the trace to keep, the second lets the plot take
  // up the reference next to the live one.
  w.take_snapshot();
  w.update_ui();
  QCustomPlot* plot = w.plot();

  const QColor outside = PlotBrush::of(*plot).color();  // behind tick labels and titles
  const QColor inside = plot->axisRect()->backgroundBrush().color();  // behind traces and labels
  // A brush's colour tells what is painted only when its pattern is solid, and over() needs an
  // opaque backdrop. These checks come first because the ratios below build on both.
  QCOMPARE(PlotBrush::of(*plot).style(), Qt::SolidPattern);
  QCOMPARE(plot->axisRect()->backgroundBrush().style(), Qt::SolidPattern);
  QCOMPARE(outside.alphaF(), 1.0f);
  QCOMPARE(inside.alphaF(), 1.0f);

  struct Drawn {
    QString what;
    QColor colour;
    QColor background;
  };
  QList<Drawn> drawn;
  for (QCPAxis* axis : {plot->xAxis, plot->yAxis}) {
    const QString name = axis == plot->xAxis ? QStringLiteral("x") : QStringLiteral("y");
    drawn << Drawn{name + QStringLiteral(" tick labels"), axis->tickLabelColor(), outside};
    drawn << Drawn{name + QStringLiteral(" title"), axis->labelColor(), outside};
  }
  const QPalette readout = control<QLabel>(w, "cursor_label")->palette();
  drawn << Drawn{QStringLiteral("cursor readout"), readout.color(QPalette::WindowText),
                 readout.color(QPalette::Window)};
  drawn << Drawn{QStringLiteral("live trace"), plot->graph(0)->pen().color(), inside};
  drawn << Drawn{QStringLiteral("reference trace"), plot->graph(1)->pen().color(), inside};
  int labels = 0;
  for (int i = 0; i < plot->itemCount(); ++i) {
    // The plot's items need not all be text; the cast gives null for other kinds, which are passed
    // over.
    if (auto* t = qobject_cast<QCPItemText*>(plot->item(i))) {
      drawn << Drawn{QStringLiteral("label ") + t->text(), t->color(), inside};
      ++labels;
    }
  }
  QVERIFY(labels >= 2);
  // The measurement run's plot has the same look.
  const QCustomPlot* track = control<QCustomPlot>(w, "track_plot");
  const QColor track_inside = track->axisRect()->backgroundBrush().color();
  // With both backdrops equal to the main plot's, `outside` and `inside` can stand behind the run
  // plot's entries too.
  QCOMPARE(PlotBrush::of(*track).color(), outside);
  QCOMPARE(track_inside, inside);
  for (QCPAxis* axis : {track->xAxis, track->yAxis}) {
    drawn << Drawn{QStringLiteral("run plot tick labels"), axis->tickLabelColor(), outside};
    drawn << Drawn{QStringLiteral("run plot title"), axis->labelColor(), outside};
  }
  drawn << Drawn{QStringLiteral("run readings"), track->graph(0)->pen().color(), inside};
  drawn << Drawn{QStringLiteral("run mean"), track->graph(1)->pen().color(), inside};
  for (const Drawn& d : drawn) {
    // Each colour is blended onto its backdrop first, so a translucent pen is judged by what
    // reaches the eye. 4.5 is the WCAG AA minimum for normal text, and the traces are held to it
    // as well.
    const double ratio = contrast(over(d.colour, d.background), d.background);
    QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 %2 on %3: %4:1")
                                          .arg(d.what, d.colour.name(), d.background.name())
                                          .arg(ratio)));
  }

  // The grid stays faint: at 0.3 opacity, well below the traces.
  for (QCPAxis* axis : {plot->xAxis, plot->yAxis}) {
    const QColor grid = axis->grid()->pen().color();
    QVERIFY(axis->grid()->visible());
    // The margin leaves room for opacity stored in 8 bits, where 0.3 becomes 77 / 255 = 0.302.
    QVERIFY(std::abs(grid.alphaF() - 0.3) < 0.01);
    QVERIFY2(contrast(over(grid, inside), inside) < 3.0, qPrintable(grid.name()));
  }
}

void PlotTest::cursorReadoutFollowsTheMouse_data() {
  QTest::addColumn<bool>("rf");
  QTest::addColumn<QString>("unit");
  QTest::addColumn<int>("decimals");  // the peaks' precision at 46.875 Hz bins
  QTest::newRow("audio") << false << "Hz" << 1;
  // Four decimals in kHz are steps of 0.1 Hz, the same resolution as one decimal in Hz.
  QTest::newRow("RF") << true << "kHz" << 4;
}

void PlotTest::cursorReadoutFollowsTheMouse() {
  QFETCH(bool, rf);
  QFETCH(QString, unit);
  QFETCH(int, decimals);

  Rig rig;
  AudioAnalyzer& w = *rig.window;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QCustomPlot* plot = w.plot();
  auto* readout = control<QLabel>(w, "cursor_label");
  // Sends the event straight to the plot, so the real pointer stays where it is. The height is
  // fixed at the middle of the axis rectangle, and only the horizontal position varies.
  const auto move = [&](double pixel_x) {
    const QPointF at(pixel_x, plot->axisRect()->center().y());
    QMouseEvent event(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(plot, &event);
  };
  // Nothing to read before the first trace.
  move(plot->axisRect()->center().x());
  QVERIFY(!readout->isVisible());

  // Both centres are filled in, so each row finds its own: 500 to 1500 Hz in audio mode, 540 +/-
  // 0.5 kHz in RF mode.
  rig.set_text("center_input", QStringLiteral("1000"));
  rig.set_text("span_input", QStringLiteral("500"));
  rig.set_text("crf_input", QStringLiteral("540"));
  control<QCheckBox>(w, "rf_check")->setChecked(rf);
  CAPTURE(rig);
  w.update_ui();
  // pixelToCoord() below works from the axis range and the laid-out rectangle, so both must be up
  // to date before the first mouse position is worked out.
  plot->replot(QCustomPlot::rpImmediateRefresh);

  const QRect area = plot->axisRect()->rect();
  // The positions stay off the edges so that the trace has a point on either side of each. In
  // audio mode 0.1 is near 600 Hz and 0.93 near 1430 Hz.
  for (double fraction : {0.1, 0.37, 0.5, 0.93}) {
    const double pixel = area.left() + fraction * area.width();
    move(pixel);
    QVERIFY(readout->isVisible());
    // The text is read as four words: position, unit, level and dB. Skipping empty parts lets the
    // spacing between them vary.
    const QStringList parts = readout->text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QCOMPARE(parts.size(), 4);
    QCOMPARE(parts[1], unit);
    QCOMPARE(parts[3], QStringLiteral("dB"));
    QCOMPARE(parts[0].section(QLatin1Char('.'), 1).size(), decimals);
    const double x = parts[0].toDouble();
    const double db = parts[2].toDouble();
    // The position under the mouse, and a level between the trace's points around it.
    const double per_pixel = plot->xAxis->range().size() / area.width();
    // One pixel of leeway, in axis units: on an area 1000 pixels wide showing 1000 Hz that is 1
    // Hz.
    QVERIFY2(std::abs(x - plot->xAxis->pixelToCoord(pixel)) <= per_pixel, qPrintable(readout->text()));
    const std::vector<double>& tx = *w.current_trace().x;
    const std::vector<double>& ty = *w.current_trace().y;
    // The trace is sorted by frequency, so this finds the first point at or beyond the cursor, and
    // j - 1 is the one before it. The check on j must come before either is used, as j = 0 or j =
    // size would read outside the vectors.
    const std::size_t j = static_cast<std::size_t>(
        std::lower_bound(tx.begin(), tx.end(), plot->xAxis->pixelToCoord(pixel)) - tx.begin());
    QVERIFY(j > 0 && j < tx.size());
    // Any interpolation between the two neighbours passes; the 0.05 dB leaves room for the
    // rounding of the printed level.
    QVERIFY2(db >= std::min(ty[j - 1], ty[j]) - 0.05 && db <= std::max(ty[j - 1], ty[j]) + 0.05,
             qPrintable(readout->text()));
    // In the plot's corner, clear of the axes.
    QVERIFY(area.contains(readout->geometry()));
  }

  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(plot, &leave);
  QVERIFY(!readout->isVisible());
  // Left of the axis there is no frequency to read.
  move(area.left() - 10);
  QVERIFY(!readout->isVisible());
}

void PlotTest::copyPeaksGivesTheStatusLineWithLevels() {
  Rig rig;
  AudioAnalyzer& w = *rig.window;
  rig.set_text("center_input", QStringLiteral("1150"));
  rig.set_text("span_input", QStringLiteral("300"));
  rig.set_text("crf_input", QStringLiteral("540"));
  CAPTURE(rig);
  for (bool rf : {false, true}) {
    control<QCheckBox>(w, "rf_check")->setChecked(rf);
    w.update_ui();
    // Emptied in each round, so that text left from the mode before cannot pass for a fresh copy.
    QGuiApplication::clipboard()->clear();
    action(w, "copy_peaks_action")->trigger();

    const QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
    const QStringList entries = status_entries(w);
    QVERIFY(entries.size() >= 2);
    // The text ends in a line feed, so the split leaves an empty last element: two peaks give four
    // parts, namely the header, two rows and the empty one.
    QCOMPARE(lines.size(), entries.size() + 2);  // the header, and the end of the last line
    QCOMPARE(lines[0], rf ? QStringLiteral("Frequency (kHz)\tLevel (dB)")
                          : QStringLiteral("Frequency (Hz)\tLevel (dB)"));
    QVERIFY(lines.last().isEmpty());
    const std::vector<double>& x = *w.current_trace().x;
    const std::vector<double>& y = *w.current_trace().y;
    for (int i = 0; i < entries.size(); ++i) {
      const QStringList cells = lines[i + 1].split(QLatin1Char('\t'));
      QCOMPARE(cells.size(), 2);
      QCOMPARE(cells[0], entries[i]);
      QCOMPARE(cells[1].section(QLatin1Char('.'), 1).size(), 2);
      // The refined level lies a little above the highest point near the peak.
      const double f = cells[0].toDouble();
      // Finds the trace point closest in frequency to the listed peak, whose refined frequency
      // need not fall on a point.
      const auto near = std::min_element(x.begin(), x.end(), [f](double a, double b) {
        return std::abs(a - f) < std::abs(b - f);
      });
      const double top = y[static_cast<std::size_t>(near - x.begin())];
      // The 0.01 dB below allows for a level printed with two decimals. Above, less than 3 dB is
      // accepted as what refinement may add between points.
      QVERIFY2(cells[1].toDouble() >= top - 0.01 && cells[1].toDouble() < top + 3.0,
               qPrintable(lines[i + 1]));
    }
  }
}

void PlotTest::shortcutsWorkUnlessAFieldTakesTheKey() {
  Rig rig;
  AudioAnalyzer& w = *rig.window;
  w.show();
  w.activateWindow();
  // Key events reach shortcuts only in an active window, so being exposed is not enough here.
  QVERIFY(QTest::qWaitForWindowActive(&w));
  CAPTURE(rig);
  w.update_ui();
  QCustomPlot* plot = w.plot();
  // The click gives the plot the keyboard focus, which the next line confirms before any key is
  // sent.
  QTest::mouseClick(plot, Qt::LeftButton, Qt::NoModifier, plot->axisRect()->center());
  QCOMPARE(QApplication::focusWidget(), plot);

  // F takes a snapshot and Shift+F drops it, so the second check also leaves no snapshot behind
  // for the last line of the test.
  QTest::keyClick(plot, Qt::Key_F);
  QVERIFY(w.snapshot().has_value());
  QTest::keyClick(plot, Qt::Key_F, Qt::ShiftModifier);
  QVERIFY(!w.snapshot().has_value());
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(plot, Qt::Key_C, Qt::ControlModifier);
  QVERIFY(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("Frequency (Hz)\t")));

  // In a field the keys are the field's: F is typed, Ctrl+C copies its text.
  auto* center = control<QLineEdit>(w, "center_input");
  center->setFocus();
  center->selectAll();
  QTest::keyClick(center, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(QGuiApplication::clipboard()->text(), center->text());
  // Moves to the end and drops the selection. Otherwise the F would replace the selected text
  // instead of being added after the 500.
  center->end(false);
  QTest::keyClick(center, Qt::Key_F);
  QCOMPARE(center->text(), QStringLiteral("500f"));
  QVERIFY(!w.snapshot().has_value());
}

void PlotTest::exportedTraceReadsBack() {
  Rig rig;
  AudioAnalyzer& w = *rig.window;
  rig.set_text("crf_input", QStringLiteral("540"));
  CAPTURE(rig);
  w.update_ui();
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("trace.csv"));

  // `column` is the index of the frequency; the level is expected in the column after it. Row 0 is
  // the header, so point i sits in row i + 1.
  const auto check_columns = [](const QList<QStringList>& rows, int column,
                                const quenlit::Trace& trace) {
    const std::vector<double>& x = *trace.x;
    const std::vector<double>& y = *trace.y;
    QCOMPARE(rows.size(), static_cast<int>(x.size()) + 1);
    // Compared without a tolerance, so the file must carry enough digits for each double to
    // survive the trip through text; 17 significant digits are enough for any value.
    for (std::size_t i = 0; i < x.size(); ++i) {
      const QStringList& row = rows[static_cast<int>(i) + 1];
      // Exactly the doubles on screen.
      if (row[column].toDouble() != x[i] || row[column + 1].toDouble() != y[i]) {
        QFAIL(qPrintable(QStringLiteral("row %1: %2").arg(i + 1).arg(row.join(','))));
      }
    }
  };

  QString why;
  why = quenlit::testing::why_not(w.plot_menu()->write_trace(path));
  QVERIFY2(why.isEmpty(), qPrintable(why));
  QList<QStringList> rows = read_csv(path);
  QVERIFY(!rows.isEmpty());
  QCOMPARE(rows[0], QStringList({"Frequency (Hz)", "Level (dB)"}));
  check_columns(rows, 0, w.current_trace());
  // QFAIL and QCOMPARE inside the lambda return from the lambda alone, so the test has to stop
  // itself here.
  if (QTest::currentTestFailed()) return;

  // With a reference from audio mode and the live trace now in kHz.
  w.take_snapshot();
  control<QCheckBox>(w, "rf_check")->setChecked(true);
  w.update_ui();
  why = quenlit::testing::why_not(w.plot_menu()->write_trace(path));
  QVERIFY2(why.isEmpty(), qPrintable(why));
  rows = read_csv(path);
  QVERIFY(!rows.isEmpty());
  QCOMPARE(rows[0], QStringList({"Frequency (kHz)", "Level (dB)", "Reference frequency (Hz)",
                                 "Reference level (dB)"}));
  check_columns(rows, 0, w.current_trace());
  // The row count is checked against this trace as well as the live one, so the two need the same
  // number of points.
  check_columns(rows, 2, *w.snapshot());
}

void PlotTest::savedImageHasThePlotsSize() {
  Rig rig;
  AudioAnalyzer& w = *rig.window;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  CAPTURE(rig);
  w.update_ui();
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("plot.png"));
  QString why;
  why = quenlit::testing::why_not(w.plot_menu()->write_image(path));
  QVERIFY2(why.isEmpty(), qPrintable(why));
  const QImage image(path);
  QVERIFY(!image.isNull());
  // A QImage counts device pixels and a widget logical ones, so this asks for an image at scale 1.
  QCOMPARE(image.size(), w.plot()->size());
}

void PlotTest::dialogsStartInDocumentsAndFailuresSayWhy() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // Created if absent, so that the dialog has an existing folder to open in.
  QVERIFY(QDir().mkpath(documents));
  Rig rig;
  AudioAnalyzer& w = *rig.window;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  CAPTURE(rig);
  w.update_ui();

  for (const char* name : {"export_trace_action", "save_image_action"}) {
    // The folders in between do not exist, so the write is bound to fail with a known reason.
    const QString target = QDir(documents).filePath(QStringLiteral("missing/folder/out.file"));
    QString start_dir, start_name, message;
    bool warned = false;
    // Set up before the action is triggered, because trigger() does not return until the dialog is
    // gone. What the callbacks see is kept in the locals above and checked afterwards.
    on_next_modal(&w, [&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      // The comma expression turns the result of close() into void, so that every return in the
      // lambda has the same type.
      if (!dialog) return modal->close(), void();
      start_dir = dialog->directory().absolutePath();
      start_name = QFileInfo(dialog->selectedFiles().value(0)).fileName();
      // Waits for the message that follows the failed write. It is set up before the dialog is
      // accepted and is told to pass over the dialog, which is still the active modal widget at
      // this point.
      on_next_modal(&w, [&](QWidget* box_widget) {
        auto* box = qobject_cast<QMessageBox*>(box_widget);
        warned = box && box->icon() == QMessageBox::Warning;
        if (box) message = box->text();
        box_widget->close();
      }, dialog);
      // Typed in full, as a user would; selectFile() would look the folder up first.
      auto* typed = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (!typed) return dialog->close(), void();
      typed->setText(target);
      // Queued, so this callback returns before the dialog closes and the write is tried. It goes
      // by name because QFileDialog keeps accept() protected.
      QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    // A way out after ten seconds: closing whatever modal is still up lets the blocked trigger()
    // return, and the checks below then fail instead of the run hanging. The call lapses if the
    // window is destroyed first.
    QTimer::singleShot(10000, &w, [] {
      while (QWidget* m = QApplication::activeModalWidget()) m->close();
    });
    action(w, name)->trigger();

    QCOMPARE(start_dir, QDir(documents).absolutePath());
    QVERIFY2(start_name.startsWith(QStringLiteral("quenlit-")), qPrintable(start_name));
    QVERIFY2(warned, name);
    // The path and the system's reason.
    QVERIFY2(message.contains(QDir::toNativeSeparators(target)), qPrintable(message));
    QVERIFY2(message.contains(kNoSuchFolder), qPrintable(message));
    QVERIFY(!QFileInfo::exists(target));
  }
}

namespace {

QByteArray contents(const QString& path) {
  QFile f(path);
  // The marker keeps a file that cannot be read apart from one that is empty.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<cannot read>");
}

}  // namespace

// The export returns at once; its file appears, complete, when the writer is
// done, and says so to the window.
void PlotTest::exportIsWrittenOffTheWindowAndAppearsWhole() {
  Rig rig;
  AudioAnalyzer& w = *rig.window;
  CAPTURE(rig);
  w.update_ui();
  w.take_snapshot();
  QTemporaryDir folder;
  // Written in one blocking call with the snapshot in place, this file is the model that the
  // background export has to match byte for byte.
  const QString expected_path = folder.filePath(QStringLiteral("in-one-go.csv"));
  QString why;
  why = quenlit::testing::why_not(w.plot_menu()->write_trace(expected_path));
  QVERIFY2(why.isEmpty(), qPrintable(why));

  const QString path = folder.filePath(QStringLiteral("exported.csv"));
  // Connected before the export starts, so its end cannot be missed.
  QSignalSpy ended(w.plot_menu(), &quenlit::PlotMenu::trace_exported);
  why = quenlit::testing::why_not(w.plot_menu()->start_trace_export(path));
  QVERIFY2(why.isEmpty(), qPrintable(why));
  QCOMPARE(w.plot_menu()->exports_under_way(), 1);
  // The window moves on meanwhile; the export keeps the traces it was given.
  w.clear_snapshot();
  QVERIFY(ended.wait(10000));
  QCOMPARE(ended.size(), 1);
  QCOMPARE(ended[0][0].toString(), path);
  // The second argument is the reason for a failure; empty means success.
  QCOMPARE(ended[0][1].toString(), QString());
  QCOMPARE(w.plot_menu()->exports_under_way(), 0);
  QCOMPARE(contents(path), contents(expected_path));
  // Just the model and the export: a temporary file left behind would make a third, and hidden
  // files are counted too.
  QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

  // Closing the window does not cut an export short.
  why = quenlit::testing::why_not(w.plot_menu()->write_trace(expected_path));
  QVERIFY2(why.isEmpty(), qPrintable(why));
  const QString last = folder.filePath(QStringLiteral("at-close.csv"));
  why = quenlit::testing::why_not(w.plot_menu()->start_trace_export(last));
  QVERIFY2(why.isEmpty(), qPrintable(why));
  // The file is read right after this with no event loop in between, so destroying the window has
  // to wait until the writer is done.
  rig.window.reset();
  QCOMPARE(contents(last), contents(expected_path));
}

// A disk that takes part of the file and then no more (here a file size limit)
// used to be "Unknown error"; the message gives the system's reason, and the
// earlier file of that name stays as it was.
void PlotTest::fullDiskSaysWhyAndKeepsTheEarlierFile() {
  Rig rig;
  AudioAnalyzer& w = *rig.window;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  CAPTURE(rig);
  w.update_ui();
  QTemporaryDir folder;
  const QByteArray earlier = "an earlier file\n";
  for (const QString& name : {QStringLiteral("trace.csv"), QStringLiteral("plot.png")}) {
    const QString path = folder.filePath(name);
    {
      // The inner block closes the file, so the earlier contents are on disk before the limit
      // comes into force.
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly) && f.write(earlier) == earlier.size());
    }
    QString why;
    std::vector<quenlit::testing::ModalSeen> seen;
    {
      // The limit lasts to the end of this block, covering the attempted write and not the
      // comparisons after it. Both outputs must be larger than 1000 bytes for the write to fail;
      // `why` and `seen` are declared outside so that they outlive it.
      const quenlit::testing::FileSizeLimit limit(1000);
      if (!limit.ok()) QSKIP("no file size limit here");
      if (name.endsWith(QStringLiteral(".png"))) {
        // The image is written in a blocking call that hands back its reason directly, so no
        // message box is expected on this path.
        why = quenlit::testing::why_not(w.plot_menu()->write_image(path));
        QVERIFY(!why.isEmpty());
      } else {
        QSignalSpy ended(w.plot_menu(), &quenlit::PlotMenu::trace_exported);
        // The export's failure comes back to the window and is shown there.
        seen = quenlit::testing::answer_modals([&] {
          QVERIFY(w.plot_menu()->start_trace_export(path).ok());
          // The wait runs the event loop in which the writer's result arrives and the message is
          // shown. A failed QVERIFY in here leaves the lambda only.
          QVERIFY(ended.wait(10000));
        });
        QCOMPARE(ended.size(), 1);
        why = ended[0][1].toString();
      }
    }
    // The system's text for EFBIG, the error of a write beyond the file size limit.
    QCOMPARE(why, QStringLiteral("File too large"));
    if (name.endsWith(QStringLiteral(".csv"))) {
      QCOMPARE(seen.size(), std::size_t{1});
      QCOMPARE(seen[0].title, QStringLiteral("Export trace"));
      QCOMPARE(seen[0].label, QStringLiteral("Could not write %1: File too large")
                                  .arg(QDir::toNativeSeparators(path)));
    }
    QCOMPARE(contents(path), earlier);
  }
  // Nothing written beside the targets is left.
  QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void PlotTest::labelsOnlyForPeaksInTheYRange_data() {
  QTest::addColumn<QString>("lower");
  QTest::addColumn<QString>("upper");
  QTest::addColumn<bool>("vertical");
  // Each range is tried with upright and with vertical labels. With the tones near -12 and -52 dB,
  // a lower limit of -45 drops the weak one, an upper limit of -11 leaves about 1 dB above the
  // loudest, and -30 or -40 puts the loudest above the top.
  for (bool vertical : {false, true}) {
    const char* turn = vertical ? "vertical" : "upright";
    QTest::addRow("all levels, %s", turn) << "-200" << "0" << vertical;
    QTest::addRow("the weak tone below, %s", turn) << "-45" << "0" << vertical;
    QTest::addRow("no room above the loudest, %s", turn) << "-200" << "-11" << vertical;
    QTest::addRow("the loudest above the top, %s", turn) << "-200" << "-30" << vertical;
    QTest::addRow("the loudest above, the weak in range, %s", turn) << "-60" << "-40" << vertical;
  }
}

// Records the status line at the initial Y range, narrows the range, then compares three things:
// the line, which must not change, the levels in the tooltip, and the labels found on the plot.
void PlotTest::labelsOnlyForPeaksInTheYRange() {
  QFETCH(QString, lower);
  QFETCH(QString, upper);
  QFETCH(bool, vertical);

  Rig rig;
  AudioAnalyzer& w = *rig.window;
  w.resize(1200, 850);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  rig.set_text("center_input", QStringLiteral("2000"));
  rig.set_text("span_input", QStringLiteral("1500"));
  control<QCheckBox>(w, "vert_labels_cb")->setChecked(vertical);
  CAPTURE(rig);
  auto* status = control<QLabel>(w, "peak_label");
  w.update_ui();
  const QString line = status->text();
  const QStringList entries = status_entries(w);
  QVERIFY2(entries.size() >= 2, qPrintable(line));  // -12 dB at 1 kHz, -52 dB at 1.3 kHz

  rig.set_text("y_min_input", lower);
  rig.set_text("y_max_input", upper);
  QCustomPlot* plot = w.plot();
  QCOMPARE(plot->yAxis->range(), QCPRange(lower.toDouble(), upper.toDouble()));
  // The first replot brings the plot to the new Y range before update_ui() sets the labels for it.
  // The second draws the result, so that the corner positions read below belong to it.
  plot->replot(QCustomPlot::rpImmediateRefresh);
  w.update_ui();
  plot->replot(QCustomPlot::rpImmediateRefresh);
  QCOMPARE(status->text(), line);  // the status line lists what it did

  // The tooltip gives each listed peak's level and its uncertainty in Hz;
  // those in range are labelled.
  const QStringList tip = status->toolTip().split(QLatin1Char('\n'));
  QVERIFY(tip.size() >= entries.size() + 2);
  // The levels are the last lines of the tooltip, one for each entry, so they are counted from the
  // end, whatever the length of the text before them.
  const QStringList levels = tip.mid(tip.size() - entries.size());
  QStringList expected;
  for (int i = 0; i < entries.size(); ++i) {
    const QStringList parts = levels[i].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Seven words: frequency, Hz, level, dB, u, uncertainty, Hz.
    QCOMPARE(parts.size(), 7);
    QCOMPARE(parts[0], entries[i]);
    QCOMPARE(parts[1], QStringLiteral("Hz"));
    QCOMPARE(parts[3], QStringLiteral("dB"));
    QCOMPARE(parts[4], QStringLiteral("u"));
    QVERIFY2(parts[5].toDouble() > 0.0, qPrintable(levels[i]));
    QCOMPARE(parts[6], QStringLiteral("Hz"));
    // Only the lower limit decides. A peak above the top still gets a label: with a range of -60
    // to -40 the tone at -12 dB is expected as well as the one at -52 dB.
    if (parts[2].toDouble() >= lower.toDouble()) expected << entries[i];
  }
  QStringList drawn;
  const QRect area = plot->axisRect()->rect();
  for (int i = 0; i < plot->itemCount(); ++i) {
    auto* t = qobject_cast<QCPItemText*>(plot->item(i));
    if (!t) continue;
    drawn << t->text();
    // Whole, inside the plot.
    for (QCPItemAnchor* corner : {t->topLeft, t->topRight, t->bottomLeft, t->bottomRight}) {
      const QPointF p = corner->pixelPosition();
      QVERIFY2(p.x() >= area.left() - 1 && p.x() <= area.right() + 1 && p.y() >= area.top() - 1 &&
                   p.y() <= area.bottom() + 1,
               qPrintable(QStringLiteral("%1 at %2, %3").arg(t->text()).arg(p.x()).arg(p.y())));
    }
  }
  // The lists are compared in order, so the labels must be added to the plot in the order of the
  // status line, with none extra.
  QCOMPARE(drawn, expected);
}

int main(int argc, char** argv) { return quenlit::testing::run_isolated<PlotTest>(argc, argv); }

#include "plot_test.moc"
