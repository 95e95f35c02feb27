// How the window holds and describes its controls: places that stay put,
// room for long status lines, small screens, the words that explain every
// control, and the About text.

#include <portaudio.h>
#include <fftw3.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QRegularExpression>
#include <QLabel>
#include <QProgressBar>
#include <QSettings>
#include <QSlider>
#include <QtTest>
#include <memory>

#include "app/about.h"
#include "app/audio_analyzer.h"
#include "support/fake_backend.h"
#include "support/gui_helpers.h"
#include "support/isolated_gui_test.h"

using quenlit::AudioAnalyzer;
using quenlit::DeviceInfo;
using quenlit::testing::control;
using quenlit::testing::FakeBackend;

class ControlsTest : public QObject {
  Q_OBJECT

 public:
  explicit ControlsTest(QString settings_root) : settings_root_(std::move(settings_root)) {}

 private slots:
  void init();

  void slidersStayPutWhileTheReadoutChanges_data();
  void slidersStayPutWhileTheReadoutChanges();
  void aboutNamesTheBuildAndItsLibraries();
  void windowFitsItsScreen();

 private:
  QString settings_root_;
  int settings_serial_ = 0;
};

void ControlsTest::init() {
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                     settings_root_ + QStringLiteral("/%1").arg(++settings_serial_));
}

void ControlsTest::slidersStayPutWhileTheReadoutChanges_data() {
  QTest::addColumn<double>("rate");
  for (double rate : {8000.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
    QTest::addRow("%g Hz", rate) << rate;
  }
}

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
    window.centralWidget()->layout()->activate();
    return QPair<int, int>(slider->mapTo(&window, QPoint()).x(), bar->mapTo(&window, QPoint()).x());
  };
  const QPair<int, int> first = place();
  // Up the whole range and back, as a drag does.
  for (int e : {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 15, 10}) {
    slider->setValue(e);
    QVERIFY(readout->text().startsWith(QStringLiteral("FFT: ")));
    QCOMPARE(place(), first);
  }
}

void ControlsTest::aboutNamesTheBuildAndItsLibraries() {
  const QStringList lines = quenlit::about_text().split(QStringLiteral("<br>"));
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
  QCOMPARE(line(QStringLiteral("Qt ")), QString::fromLatin1(qVersion()));
  const PaVersionInfo* pa = Pa_GetVersionInfo();
  QCOMPARE(line(QStringLiteral("PortAudio ")), QStringLiteral("%1.%2.%3")
                                                   .arg(pa->versionMajor)
                                                   .arg(pa->versionMinor)
                                                   .arg(pa->versionSubMinor));
  const QString fftw = line(QStringLiteral("FFTW "));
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
  const QSize frame = window.frameGeometry().size() - window.size();
  const QSize preferred(1200, 850);
  const QString where = QStringLiteral("screen %1x%2").arg(room.width()).arg(room.height());

  QVERIFY2(window.minimumWidth() + frame.width() <= room.width(), qPrintable(where));
  QVERIFY2(window.minimumHeight() + frame.height() <= room.height(), qPrintable(where));
  QVERIFY2(window.frameGeometry().width() <= room.width(), qPrintable(where));
  QVERIFY2(window.frameGeometry().height() <= room.height(), qPrintable(where));
  if (preferred.width() + frame.width() <= room.width() &&
      preferred.height() + frame.height() <= room.height()) {
    QCOMPARE(window.minimumSize(), preferred);
    QCOMPARE(window.size(), preferred);
    return;
  }
  QVERIFY(window.minimumHeight() < preferred.height() || window.minimumWidth() < preferred.width());

  // At its smallest the plot gives up the height: the rows and both status
  // lines keep theirs and lie inside the window.
  window.resize(window.minimumSize());
  window.centralWidget()->layout()->activate();
  const QRect inside = window.centralWidget()->rect();
  for (const char* name : {"peak_label", "delta_label", "fft_slider", "freeze_btn", "center_input"}) {
    auto* w = control<QWidget>(window, name);
    const QRect r(w->mapTo(window.centralWidget(), QPoint()), w->size());
    QVERIFY2(inside.contains(r), name);
    QVERIFY2(w->height() >= w->sizeHint().height(), name);
  }
  QVERIFY(window.plot()->height() > 50);
}

int main(int argc, char** argv) { return quenlit::testing::run_isolated<ControlsTest>(argc, argv); }

#include "controls_test.moc"
