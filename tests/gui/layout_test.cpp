// How the window holds its controls: places that stay put, room for long
// status lines, small screens, and the words that describe every control.

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QSettings>
#include <QSlider>
#include <QtTest>
#include <memory>

#include "app/audio_analyzer.h"
#include "support/fake_backend.h"
#include "support/gui_helpers.h"
#include "support/isolated_gui_test.h"

using quenlit::AudioAnalyzer;
using quenlit::DeviceInfo;
using quenlit::testing::control;
using quenlit::testing::FakeBackend;

// Steps the frame-length slider up and down at several sample rates and checks that neither it nor
// the progress bar shifts sideways as the readout text changes. Qt Test runs init before each data
// row, so every row builds its window on a settings folder of its own. The _data slot supplies the
// rates, and the test slot fetches one per run.
class LayoutTest : public QObject {
  Q_OBJECT

 public:
  explicit LayoutTest(QString settings_root) : settings_root_(std::move(settings_root)) {}

 private slots:
  void init();

  void slidersStayPutWhileTheReadoutChanges_data();
  void slidersStayPutWhileTheReadoutChanges();

 private:
  QString settings_root_;
  int settings_serial_ = 0;
};

// The serial goes up before use: the first row gets folder /1, the next /2. QSettings objects that
// already exist keep their old path, so this must precede the window.
void LayoutTest::init() {
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                     settings_root_ + QStringLiteral("/%1").arg(++settings_serial_));
}

void LayoutTest::slidersStayPutWhileTheReadoutChanges_data() {
  QTest::addColumn<double>("rate");
  for (double rate : {8000.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
    QTest::addRow("%g Hz", rate) << rate;
  }
}

void LayoutTest::slidersStayPutWhileTheReadoutChanges() {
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

  // A text change only posts a layout request; activating the layout applies it now, so the x
  // positions read are not stale.
  const auto place = [&] {
    window.centralWidget()->layout()->activate();
    return QPair<int, int>(slider->mapTo(&window, QPoint()).x(), bar->mapTo(&window, QPoint()).x());
  };
  const QPair<int, int> first = place();
  // Up the whole range and back, as a drag does.
  for (int e : {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 15, 10}) {
    slider->setValue(e);
    // A blank readout would leave the places still too.
    QVERIFY(readout->text().startsWith(QStringLiteral("FFT: ")));
    QCOMPARE(place(), first);
  }
}

int main(int argc, char** argv) { return quenlit::testing::run_isolated<LayoutTest>(argc, argv); }

#include "layout_test.moc"
