// How the window holds and describes its controls: places that stay put,
// room for long status lines, small screens, the words that explain every
// control, and the About text.

#include <portaudio.h>
#include <fftw3.h>
#include <qcustomplot.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QClipboard>
#include <QTextLayout>
#include <QRegularExpression>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QtTest>
#include <memory>

#include "app/about.h"
#include "app/audio_analyzer.h"
#include "app/control_panel.h"
#include "app/flow_row.h"
#include "support/fake_backend.h"
#include "support/gui_helpers.h"
#include "support/isolated_gui_test.h"

using quenlit::AudioAnalyzer;
using quenlit::DeviceInfo;
using quenlit::testing::control;
using quenlit::testing::FakeBackend;

namespace {

// The captions, readouts, check boxes and buttons under `window` whose text
// does not fit their width: "Verti" instead of "Vertical Labels".
QStringList cut_texts(const QWidget& window) {
  QStringList cut;
  // The search is recursive, so captions nested in panels at any depth are measured too.
  for (QWidget* w : window.findChildren<QWidget*>()) {
    // Hidden widgets are skipped because they may hold a stale width. Visibility is judged
    // relative to `window`, so fields that are switched off are left out until their mode shows
    // them.
    if (!w->isVisibleTo(&window)) continue;
    // Stays -1 for kinds of widget not measured here. A width is not negative, so such a widget
    // never counts as cut.
    int wanted = -1;
    QString text;
    // Labels with word wrap are left out: they may answer a narrow width with more lines, so a
    // size hint wider than the label does not mean lost text.
    if (auto* label = qobject_cast<QLabel*>(w); label && !label->wordWrap()) {
      text = label->text();
      wanted = label->sizeHint().width();
    } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
      text = check->text();
      wanted = check->sizeHint().width();
    } else if (auto* button = qobject_cast<QPushButton*>(w)) {
      // Push buttons have fixed widths below the style's wish; only the text must fit.
      text = button->text();
      wanted = button->fontMetrics().horizontalAdvance(text) +
               2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
    }
    if (wanted > w->width()) {
      // An entry reads as name, text, actual width < wanted width, so a failure shows how many
      // pixels are lacking.
      cut << QStringLiteral("%1 '%2': %3 < %4").arg(w->objectName(), text).arg(w->width()).arg(wanted);
    }
  }
  return cut;
}

}  // namespace

// Checks the window and its panels from outside, through object names, geometry and signals. Tests
// that need a window build their own on a FakeBackend, with the device list or sample source they
// need, so no test depends on what another left behind. Most force the layout to settle before
// measuring, since Qt otherwise postpones it to the event loop and the old geometry would be
// compared.
class ControlsTest : public QObject {
  Q_OBJECT

 public:
  explicit ControlsTest(QString settings_root) : settings_root_(std::move(settings_root)) {}

 private slots:
  void init();

  // Qt Test pairs a slot ending in `_data` with the slot of the same name and runs the latter once
  // for each row, so the two names must change together.
  void slidersStayPutWhileTheReadoutChanges_data();
  void slidersStayPutWhileTheReadoutChanges();
  void aboutNamesTheBuildAndItsLibraries();
  void windowFitsItsScreen();
  void longStatusLinesWrapBetweenEntries();
  void everyControlExplainsItself();
  void panelsReportTheirChanges();
  void flowRowWrapsBetweenItems_data();
  void flowRowWrapsBetweenItems();

 private:
  QString settings_root_;
  // Counts the calls of init(), which gives each one a settings directory of its own.
  int settings_serial_ = 0;
};

// Qt Test calls this before each test function and each data row. The path affects only QSettings
// objects made afterwards, so it has to be set before a test constructs its window.
void ControlsTest::init() {
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                     settings_root_ + QStringLiteral("/%1").arg(++settings_serial_));
}

void ControlsTest::slidersStayPutWhileTheReadoutChanges_data() {
  QTest::addColumn<double>("rate");
  for (double rate : {8000.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
    // The rate becomes part of the row's name, so a failure says at which rate the layout moved.
    QTest::addRow("%g Hz", rate) << rate;
  }
}

// The readout's text changes with the frame length, and a label that grew with it would push its
// neighbours sideways. The x positions of the slider and the progress bar are taken once and must
// be the same after each step.
void ControlsTest::slidersStayPutWhileTheReadoutChanges() {
  QFETCH(double, rate);
  auto fake = std::make_shared<FakeBackend>();
  fake->device_list = {DeviceInfo{0, "Mic", 1, rate}};
  fake->block_limit = 0;
  AudioAnalyzer window(fake);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QTRY_COMPARE(fake->opened, 1);
  auto* slider = control<QSlider>(window, "fft_slider");
  auto* bar = control<QProgressBar>(window, "prog_bar");
  auto* readout = control<QLabel>(window, "res_label");

  const auto place = [&] {
    // Changing a label's text only posts a layout request. Without activating the layout here, the
    // old positions would be read back and the test would pass even if the controls were about to
    // move.
    window.centralWidget()->layout()->activate();
    return QPair<int, int>(slider->mapTo(&window, QPoint()).x(), bar->mapTo(&window, QPoint()).x());
  };
  const QPair<int, int> first = place();
  // Up the whole range and back, as a drag does.
  for (int e : {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 15, 10}) {
    // The slider holds the exponent of the frame length: 10 stands for 1024 samples and 21 for
    // 2097152, so the readout goes through numbers of four to seven digits.
    slider->setValue(e);
    QVERIFY(readout->text().startsWith(QStringLiteral("FFT: ")));
    QCOMPARE(place(), first);
  }
}

void ControlsTest::aboutNamesTheBuildAndItsLibraries() {
  const QStringList lines = quenlit::about_text().split(QStringLiteral("<br>"));
  // Also guards the indexing below: QVERIFY2 leaves the function on failure, so lines[0] to
  // lines[2] exist from here on. Nine is the three opening lines plus the six looked up by prefix.
  QVERIFY2(lines.size() >= 9, qPrintable(lines.join('\n')));
  // The three lines it always had come first.
  QVERIFY(lines[0].startsWith(QStringLiteral("by ")));
  QVERIFY(lines[1].contains(QLatin1Char('@')));
  QVERIFY(QRegularExpression(QStringLiteral("^<a href=\"[^\"]+\">Website</a>$")).match(lines[2]).hasMatch());

  const auto line = [&](const QString& start) {
    for (const QString& l : lines) {
      if (l.startsWith(start)) return l.mid(start.size());
    }
    return QStringLiteral("<none>");
  };
  QCOMPARE(line(QStringLiteral("Quenlit ")), QStringLiteral(QUENLIT_VERSION));
  QVERIFY(line(QStringLiteral("Licence: ")).contains(QStringLiteral("General Public License")));
  // qVersion() reports the Qt library loaded at run time, which can differ from the headers the
  // program was built with.
  QCOMPARE(line(QStringLiteral("Qt ")), QString::fromLatin1(qVersion()));
  const PaVersionInfo* pa = Pa_GetVersionInfo();
  QCOMPARE(line(QStringLiteral("PortAudio ")), QStringLiteral("%1.%2.%3")
                                                   .arg(pa->versionMajor)
                                                   .arg(pa->versionMinor)
                                                   .arg(pa->versionSubMinor));
  const QString fftw = line(QStringLiteral("FFTW "));
  // fftw_version has the form "fftw-3.x.y", possibly with suffixes, so the shown text is compared
  // with its end. The "3." check is needed as well, because any string ends with an empty one.
  QVERIFY2(fftw.startsWith(QStringLiteral("3.")) &&
               QString::fromLatin1(fftw_version).endsWith(fftw),
           qPrintable(fftw));
  QCOMPARE(line(QStringLiteral("QCustomPlot ")), QStringLiteral(QCUSTOMPLOT_VERSION_STR));
}

// Run under several screens (QUENLIT_TEST_SCREEN): 1200x850 where it fits,
// otherwise the screen's room, with the status lines whole and on it.
void ControlsTest::windowFitsItsScreen() {
  auto fake = std::make_shared<FakeBackend>();
  fake->block_limit = 0;
  AudioAnalyzer window(fake);
  const QRect room = window.screen()->availableGeometry();
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  // The window manager's decoration, known only once the window is on screen. It must be read
  // after the wait above, and is added to the client size wherever that is compared with the
  // screen.
  const QSize frame = window.frameGeometry().size() - window.size();
  const QSize preferred(1200, 850);
  const QString where = QStringLiteral("screen %1x%2").arg(room.width()).arg(room.height());

  // The minimum has to fit together with the decoration, otherwise the user could not shrink the
  // window onto the screen.
  QVERIFY2(window.minimumWidth() + frame.width() <= room.width(), qPrintable(where));
  QVERIFY2(window.minimumHeight() + frame.height() <= room.height(), qPrintable(where));
  QVERIFY2(window.frameGeometry().width() <= room.width(), qPrintable(where));
  QVERIFY2(window.frameGeometry().height() <= room.height(), qPrintable(where));
  // Every caption whole, with the calibration fields shown or not.
  auto* rf = control<QCheckBox>(window, "rf_check");
  const auto check_captions = [&] {
    // Ends with the box unchecked, so the checks that follow run without the calibration fields.
    for (const bool on : {true, false}) {
      rf->setChecked(on);
      window.centralWidget()->layout()->activate();
      const QStringList cut = cut_texts(window);
      // On failure this returns from the lambda only, not from the test. A caller that goes on
      // afterwards has to ask currentTestFailed().
      QVERIFY2(cut.isEmpty(), qPrintable(where + QStringLiteral(": ") + cut.join(QStringLiteral("; "))));
    }
  };
  // Both directions must have room. With a decoration of 10x30, a room of 1280x900 passes (1210
  // and 880), while 1280x870 does not, and the test goes on to the small-screen part.
  if (preferred.width() + frame.width() <= room.width() &&
      preferred.height() + frame.height() <= room.height()) {
    QCOMPARE(window.minimumSize(), preferred);
    QCOMPARE(window.size(), preferred);
    check_captions();
    return;
  }
  // A screen too small in one direction must have lowered the minimum in at least one of them.
  QVERIFY(window.minimumHeight() < preferred.height() || window.minimumWidth() < preferred.width());

  // At its smallest the plot gives up the height: the rows and the status
  // lines keep theirs and lie inside the window, also with a measurement run's
  // plot and line shown.
  window.resize(window.minimumSize());
  check_captions();
  if (QTest::currentTestFailed()) return;
  // The run without a measurement comes first because the click starts one and nothing here stops
  // it again.
  for (const bool run : {false, true}) {
    if (run) {
      control<QPushButton>(window, "log_btn")->click();
      QVERIFY(control<QWidget>(window, "track_plot")->isVisible());
    }
    window.centralWidget()->layout()->activate();
    // Widget positions are mapped to the central widget below, so they share this rectangle's
    // origin.
    const QRect inside = window.centralWidget()->rect();
    QStringList names = {"peak_label", "delta_label", "fft_slider", "freeze_btn", "center_input"};
    if (run) names << "track_plot" << "track_label";
    for (const QString& name : names) {
      auto* w = control<QWidget>(window, qPrintable(name));
      const QRect r(w->mapTo(window.centralWidget(), QPoint()), w->size());
      QVERIFY2(inside.contains(r), qPrintable(name));
      // A wrapping label needs a height that depends on its present width. Its size hint assumes a
      // width of its own choosing and could ask for too few or too many lines.
      const int wanted =
          w->hasHeightForWidth() ? w->heightForWidth(w->width()) : w->sizeHint().height();
      QVERIFY2(w->height() >= wanted, qPrintable(name));
    }
    QVERIFY2(window.plot()->height() > 50, qPrintable(where));
  }
}

void ControlsTest::longStatusLinesWrapBetweenEntries() {
  // White noise: hundreds of peaks in the whole band.
  auto fake = std::make_shared<FakeBackend>();
  fake->device_list = {DeviceInfo{0, "Mic", 1, 48000.0}};
  fake->source = [](std::int64_t position, float* block, unsigned long frames) {
    // The generator is seeded from the block's position, so a block at a given position always has
    // the same samples. Unsigned arithmetic wraps at 2^32, and the division maps the state to
    // about -0.5 to 0.5.
    std::uint32_t state = static_cast<std::uint32_t>(position) * 2654435761u + 1u;
    for (unsigned long i = 0; i < frames; ++i) {
      state = state * 1664525u + 1013904223u;
      block[i] = static_cast<float>(state) / 4294967296.0f - 0.5f;
    }
  };
  AudioAnalyzer window(fake);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  const QSize size = window.size();
  // The span is a half-width: 12000 ± 12000 Hz covers 0 to 24000 Hz, the whole band at a rate of
  // 48 kHz.
  control<QLineEdit>(window, "center_input")->setText(QStringLiteral("12000"));
  control<QLineEdit>(window, "span_input")->setText(QStringLiteral("12000"));
  control<QSlider>(window, "num_peaks_slider")->setValue(30);
  QTRY_COMPARE(fake->opened, 1);
  control<QSlider>(window, "fft_slider")->setValue(10);
  // The order matters from here. Once two spectra are buffered the stream is stopped and pending
  // work is awaited, so the data no longer changes. The first update shows it, the snapshot is
  // taken of that state, and the second update lets the delta line compare against the snapshot.
  QTRY_VERIFY(window.accumulator().buffered() >= 2);
  window.stop_stream();
  window.accumulator().wait_idle();
  window.update_ui();
  window.take_snapshot();
  window.update_ui();
  // Delivers the posted layout requests, so that the sizes below belong to the new texts.
  QCoreApplication::processEvents();
  window.centralWidget()->layout()->activate();

  QCOMPARE(quenlit::testing::status_entries(window).size(), 30);
  QCOMPARE(window.size(), size);  // the lines did not widen the window
  for (const char* name : {"peak_label", "delta_label"}) {
    auto* line = control<QLabel>(window, name);
    QVERIFY2(line->textInteractionFlags() & Qt::TextSelectableByMouse, name);
    // The width left for text, with the label's margin taken off both sides. A wrong width here
    // would put the breaks elsewhere than the label does.
    const int width = line->contentsRect().width() - 2 * line->margin();
    QVERIFY2(line->width() <= window.centralWidget()->width(), name);

    // Lay the text out as the label does: several lines, every one shown,
    // each break after a blank.
    QTextLayout layout(line->text(), line->font());
    layout.setTextOption(QTextOption(Qt::AlignLeft));
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(wrap);
    layout.beginLayout();
    QList<int> starts;
    for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
      // Setting the width is what decides how much text the line takes, and the next createLine()
      // continues from there. An invalid line marks the end of the text.
      l.setLineWidth(width);
      starts << l.textStart();
    }
    layout.endLayout();
    // With a single line the check of the breaks would have nothing to look at and would pass
    // without proving anything.
    QVERIFY2(starts.size() >= 2, qPrintable(QStringLiteral("%1: %2").arg(name, line->text())));
    // The first line is left out: it starts at 0 and has no character before it.
    for (int start : starts.mid(1)) {
      QVERIFY2(line->text().at(start - 1) == QLatin1Char(' '), qPrintable(line->text().mid(start - 10, 20)));
    }
    // Tall enough for every line.
    QVERIFY2(line->contentsRect().height() >= starts.size() * QFontMetrics(line->font()).lineSpacing(), name);
    const QRect r(line->mapTo(window.centralWidget(), QPoint()), line->size());
    QVERIFY2(window.centralWidget()->rect().contains(r), name);
  }

  // A selection in a status line copies as such.
  auto* peaks = control<QLabel>(window, "peak_label");
  // The label can take the keyboard focus only in an active window, hence the wait before
  // setFocus().
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  peaks->setFocus();
  peaks->setSelection(0, 5);
  QCOMPARE(peaks->selectedText(), QStringLiteral("PEAKS"));
  QTest::keyClick(peaks, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("PEAKS"));
}

void ControlsTest::everyControlExplainsItself() {
  auto fake = std::make_shared<FakeBackend>();
  fake->device_list = {DeviceInfo{0, "Mic", 1, 48000.0}};
  fake->block_limit = 0;
  AudioAnalyzer window(fake);
  QWidget* plot = window.plot();
  QVERIFY(!plot->accessibleName().isEmpty());

  int controls = 0, captions = 0;
  for (QWidget* w : window.centralWidget()->findChildren<QWidget*>()) {
    // The plot is checked by its accessible name above; the widgets inside it are not controls of
    // the window.
    if (w == plot || plot->isAncestorOf(w)) continue;
    // The parts of a control (a combo box's list) are the control's matter.
    bool part = false;
    // The walk ends at the central widget, which is an ancestor of every widget in this loop. One
    // combo box on the way up is enough to make `w` a part.
    for (QWidget* p = w->parentWidget(); p != window.centralWidget(); p = p->parentWidget()) {
      part = part || qobject_cast<QComboBox*>(p);
    }
    if (part) continue;
    const QString name = w->objectName();
    const bool input = qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSlider*>(w) ||
                       qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractButton*>(w) ||
                       qobject_cast<QProgressBar*>(w);
    auto* label = qobject_cast<QLabel*>(w);
    // The order of the three branches decides the rule that applies: inputs first, then labels
    // with an object name as readouts, then nameless labels as captions. Giving a caption an
    // object name would therefore move it to the readout rule.
    if (input) {
      ++controls;
      QVERIFY2(!name.isEmpty(), w->metaObject()->className());
      QVERIFY2(!w->toolTip().isEmpty(), qPrintable(name + QStringLiteral(": no tooltip")));
      QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(name + QStringLiteral(": no name")));
    } else if (label && !name.isEmpty()) {
      // A readout: its text is its name; the tooltip says what it shows.
      QVERIFY2(!w->toolTip().isEmpty(), qPrintable(name + QStringLiteral(": no tooltip")));
    } else if (label) {
      // A caption names the control right after it and is its buddy.
      ++captions;
      QVERIFY2(label->buddy(), qPrintable(label->text()));
      QWidget* next = nullptr;
      for (QBoxLayout* row : window.centralWidget()->findChildren<QBoxLayout*>()) {
        // indexOf() gives -1 for a layout that does not hold the label. The `i >= 0` test below is
        // needed then, as `j` would start at 0 and pick the first widget of an unrelated row.
        // Spacers and nested layouts have a null widget(), so the search steps over them.
        const int i = row->indexOf(label);
        for (int j = i + 1; i >= 0 && j < row->count() && !next; ++j) next = row->itemAt(j)->widget();
      }
      QCOMPARE(label->buddy(), next);
    }
  }
  // Lower bounds, so that the loop cannot pass by finding nothing to check. They need not change
  // when controls are added.
  QVERIFY(controls >= 19);
  QVERIFY(captions >= 9);

  // What the tooltips must say: units, the RF meaning of the half-width, shortcuts.
  const struct {
    // Each row demands one piece of text, so a control that must say two things, such as
    // `span_input`, has two rows.
    const char* control;
    const char* says;
  } musts[] = {
      {"center_input", "Hz"},   {"span_input", "Hz"},      {"span_input", "RF"},
      {"nrf_input", "kHz"},     {"drf_input", "kHz"},      {"crf_input", "kHz"},
      {"avg_slider", "spectra"}, {"y_min_input", "dB"},    {"y_max_input", "dB"},
      {"freeze_btn", "(F)"},    {"clear_btn", "(Shift+F)"}, {"fft_slider", "samples"},
  };
  for (const auto& m : musts) {
    const QString tip = control<QWidget>(window, m.control)->toolTip();
    QVERIFY2(tip.contains(QLatin1String(m.says)), qPrintable(QStringLiteral("%1: %2").arg(m.control, tip)));
  }
}

// The panels tell what changed in the window's terms, and keep the readouts
// beside their sliders.
void ControlsTest::panelsReportTheirChanges() {
  // The panels are made without a window, so only their own signals and labels are under test. The
  // spies are connected before the first change, since they record nothing emitted earlier.
  quenlit::InputPanel input(nullptr);
  QSignalSpy frame(&input, &quenlit::InputPanel::frameLengthChanged);
  input.fft_slider->setValue(12);
  input.fft_slider->setValue(30);  // held at 2^21
  QCOMPARE(frame.size(), 2);
  // The signal carries the length and not the slider's exponent: 12 gives 2^12 = 4096. The request
  // for 30 is clamped by the slider and still reports once, as its value went from 12 to 21.
  QCOMPARE(frame[0][0].toInt(), 4096);
  QCOMPARE(frame[1][0].toInt(), 2097152);

  quenlit::WindowPanel window(nullptr);
  QSignalSpy rf(&window, &quenlit::WindowPanel::rfModeChanged);
  QSignalSpy clock(&window, &quenlit::WindowPanel::clockChanged);
  QSignalSpy calibrate(&window, &quenlit::WindowPanel::calibrateRequested);
  window.rf_check->click();
  window.rf_check->click();
  QCOMPARE(rf.size(), 2);
  QCOMPARE(rf[0][0].toBool(), true);
  QCOMPARE(rf[1][0].toBool(), false);
  // The typed digit is appended to the "0" already in the field. The signal carries the text as it
  // stands, "05", not a parsed number.
  QTest::keyClicks(window.ppm_input, QStringLiteral("5"));
  QCOMPARE(clock.size(), 1);
  QCOMPARE(clock[0][0].toString(), QStringLiteral("05"));
  window.cal_btn->click();
  QCOMPARE(calibrate.size(), 1);

  quenlit::DisplayPanel display(nullptr);
  QSignalSpy y(&display, &quenlit::DisplayPanel::yFieldsChanged);
  QSignalSpy peaks(&display, &quenlit::DisplayPanel::peakCountChanged);
  QSignalSpy average(&display, &quenlit::DisplayPanel::averageCountChanged);
  // Checked before any slider moves: the readouts must be filled in at construction, not only on
  // the first change.
  QCOMPARE(display.peak_val_label->text(), QStringLiteral("10"));
  QCOMPARE(display.avg_val_label->text(), QStringLiteral("10"));
  QTest::keyClicks(display.y_min_input, QStringLiteral("0"));
  QTest::keyClicks(display.y_max_input, QStringLiteral("1"));
  // One keystroke in each of the two fields, both reported through the same signal.
  QCOMPARE(y.size(), 2);
  display.num_peaks_slider->setValue(3);
  display.avg_slider->setValue(42);
  QCOMPARE(peaks.size(), 1);
  QCOMPARE(peaks[0][0].toInt(), 3);
  QCOMPARE(display.peak_val_label->text(), QStringLiteral("3"));
  QCOMPARE(average.size(), 1);
  QCOMPARE(average[0][0].toInt(), 42);
  QCOMPARE(display.avg_val_label->text(), QStringLiteral("42"));

  quenlit::ActionsPanel actions(nullptr);
  QSignalSpy log(&actions, &quenlit::ActionsPanel::logToggled);
  QSignalSpy freeze(&actions, &quenlit::ActionsPanel::freezeClicked);
  actions.log_btn->click();
  actions.freeze_btn->click();
  QCOMPARE(log.size(), 1);
  // The first click switches the button on, and the signal carries that new state.
  QCOMPARE(log[0][0].toBool(), true);
  QCOMPARE(freeze.size(), 1);
}

using Places = QList<QRect>;

// At width 300 the second item starts at 100 + 4 + 10 = 114 and the third at 114 + 50 + 4 = 168,
// ending at 248. The line is 30 high, so the items 20 high sit at y = (30 - 20) / 2 = 5.
void ControlsTest::flowRowWrapsBetweenItems_data() {
  // Three items, 100x20, 50x30 with 10 extra before it, 80x20; spacing 4.
  QTest::addColumn<int>("width");
  QTest::addColumn<bool>("middle_hidden");
  QTest::addColumn<Places>("places");
  QTest::addColumn<int>("height");
  // On one line the items centre themselves in its height.
  QTest::newRow("one line") << 300 << false
                            << Places{{0, 5, 100, 20}, {114, 0, 50, 30}, {168, 5, 80, 20}} << 30;
  // The third item would end at 248, past 200, so it starts a new line at y = 30 + 4 = 34, and the
  // total is 34 + 20 = 54.
  QTest::newRow("last wraps") << 200 << false
                              << Places{{0, 5, 100, 20}, {114, 0, 50, 30}, {0, 34, 80, 20}} << 54;
  // The extra room goes at the start of a line.
  QTest::newRow("one per line") << 120 << false
                                << Places{{0, 0, 100, 20}, {0, 24, 50, 30}, {0, 58, 80, 20}} << 78;
  // The middle item's spacing and extra room vanish with it, so the third starts at 100 + 4 = 104,
  // and the height falls to 20. The empty rectangle only keeps the list's indices in step.
  QTest::newRow("hidden item takes no room")
      << 300 << true << Places{{0, 0, 100, 20}, {}, {104, 0, 80, 20}} << 20;
  // A row narrower than an item puts each alone on a line, at no less than its minimum.
  QTest::newRow("narrower than an item")
      << 60 << false << Places{{0, 0, 100, 20}, {0, 24, 50, 30}, {0, 58, 80, 20}} << 78;
}

void ControlsTest::flowRowWrapsBetweenItems() {
  QFETCH(int, width);
  QFETCH(bool, middle_hidden);
  QFETCH(Places, places);
  QFETCH(int, height);
  QWidget host;
  auto* row = new quenlit::FlowRow(&host, 4);
  QList<QLabel*> items;
  for (const QSize size : {QSize(100, 20), QSize(50, 30), QSize(80, 20)}) {
    auto* item = new QLabel();
    item->setFixedSize(size);
    // `items` grows after this call, so its size is 1 only while the second item is added, which
    // alone gets the extra 10.
    row->add(item, items.size() == 1 ? 10 : 0);
    items << item;
  }
  if (middle_hidden) items[1]->hide();

  // The height is asked for before any geometry is set, as a parent layout would do. At width 120
  // the second item would end at 164 and wraps to x = 0, without its extra 10. The third would end
  // at 50 + 4 + 80 = 134 and wraps too, giving 20 + 4 + 30 + 4 + 20 = 78.
  QCOMPARE(row->heightForWidth(width), height);
  row->setGeometry(QRect(0, 0, width, height));
  for (int i = 0; i < items.size(); ++i) {
    // A hidden item has no place to compare; that it takes no room shows in the third item's
    // position.
    if (i == 1 && middle_hidden) continue;
    QCOMPARE(items[i]->geometry(), places[i]);
  }
}

int main(int argc, char** argv) { return quenlit::testing::run_isolated<ControlsTest>(argc, argv); }

#include "controls_test.moc"
