// The main window's controls, start-up, device list and stream restarts,
// driven through a scripted audio backend.

#include <qcustomplot.h>

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "app/audio_analyzer.h"
#include "support/isolated_gui_test.h"
#include "support/fake_backend.h"
#include "support/gui_helpers.h"

using quenlit::AudioAnalyzer;
using quenlit::testing::control;

using quenlit::DeviceInfo;
using quenlit::testing::FakeBackend;

// Lets a device list travel inside a QVariant, which is how addColumn and QFETCH carry table
// values. The macro specializes a Qt template, so it stays at global scope, before the table that
// uses the type.
Q_DECLARE_METATYPE(std::vector<DeviceInfo>)

namespace {

// The rate comes before the channel count here, the reverse of the DeviceInfo fields, so that a
// test can vary the rate alone. It is a double because some tests pass fractional rates such as
// 44100.9.
DeviceInfo input(int index, const char* name, double rate = 48000.0, int channels = 1) {
  return DeviceInfo{index, name, channels, rate};
}
// Zero input channels is what marks a device as playback only; the window has to leave such
// entries out of its list.
DeviceInfo output_only(int index, const char* name) { return DeviceInfo{index, name, 0, 48000.0}; }

// A sine near a quarter of the rate: something to transform at every length.
void fast_sine(std::int64_t position, float* block, unsigned long frames) {
  for (unsigned long i = 0; i < frames; ++i) {
    // The phase depends on position + i, not on i alone, so consecutive blocks join without a jump
    // if the caller advances position by the frames already delivered. The sum stays in integers
    // and the sine in double; only the finished sample is narrowed to float.
    block[i] = static_cast<float>(std::sin(0.5 * static_cast<double>(position + static_cast<std::int64_t>(i))));
  }
}

}  // namespace

// Every test builds its own FakeBackend, sets it up, and only then hands it to a new
// AudioAnalyzer, keeping the shared pointer so it can read the counters (opened, started, closed)
// afterwards. The set-up has to come first because the constructor reads the device list. Nothing
// but the settings counter carries over from one test to the next.
class WindowTest : public QObject {
  Q_OBJECT

 public:
  explicit WindowTest(QString settings_root) : settings_root_(std::move(settings_root)) {}

 private slots:
  // Qt Test treats this name specially: it is not a test but runs before each test function, and
  // before each row of a data-driven one.
  void init();

  // A slot ending in _data fills the table for the slot of the same name without the suffix, so
  // the two have to be renamed together.
  void controlsStartWithTheirInitialState_data();
  void controlsStartWithTheirInitialState();
  void windowShape();
  void rfCheckShowsCalibrationAndSwitchesTheAxis();

  void deviceListKeepsOneEntryPerInputName_data();
  void deviceListKeepsOneEntryPerInputName();
  void firstStreamOpensAfterHalfASecondAtTheTruncatedRate();
  void readoutShowsResolutionAndFrameTime_data();
  void readoutShowsResolutionAndFrameTime();
  void withoutInputDevicesNothingOpens();

  void failureIsShownAndRecovered_data();
  void failureIsShownAndRecovered();
  void failedStartIsClosedByTheNextRestart();

  void everyRestartClosesTheOldStreamFirst();
  void restartWithSameSettingsEmptiesTheBuffer();

  void aboutBoxIsModalAndReturns();

 private:
  QString settings_root_;
  // Counts init() calls, so it advances per table row and not just per test. One object serves the
  // whole run, which is why no folder number repeats.
  int settings_serial_ = 0;
};

// Each test reads settings from a folder of its own: the window saves on close,
// and no test may see another's (or the machine's) values.
void WindowTest::init() {
  // setPath affects only QSettings objects created after it, so it has to run before the test
  // constructs its window. The counter is incremented first, making the folders /1, /2 and so on.
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                     settings_root_ + QStringLiteral("/%1").arg(++settings_serial_));
}

void WindowTest::controlsStartWithTheirInitialState_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("property");
  QTest::addColumn<QVariant>("expected");
  // Tags each row as control.property, for example "fft_slider.value", and streams the values in
  // the order of the addColumn calls above. Numbers and booleans convert to QVariant by
  // themselves.
  const auto row = [](const char* name, const char* property, const QVariant& expected) {
    QTest::addRow("%s.%s", name, property)
        << QString::fromLatin1(name) << QByteArray(property) << expected;
  };
  const auto text = [](const char* s) { return QVariant(QString::fromUtf8(s)); };

  row("device_box", "count", 1);
  row("device_box", "currentText", text("Mic"));
  // Just the length, 2^18, at this point. Resolution and frame time join it once the first restart
  // has learned a sample rate.
  row("res_label", "text", text("FFT: 262,144"));
  row("fft_slider", "minimum", 10);
  // The slider holds the exponent, not the length: 10 to 21 stands for 1,024 to 2,097,152 samples.
  row("fft_slider", "maximum", 21);
  row("fft_slider", "value", 18);
  row("fft_slider", "width", 500);
  row("prog_bar", "minimum", 0);
  row("prog_bar", "maximum", 100);
  row("prog_bar", "width", 100);
  // First run: the settings defaults replace the fields' built-in texts.
  row("center_input", "text", text("500"));
  row("span_input", "text", text("10"));
  row("rf_check", "text", text("RF Calibration"));
  row("rf_check", "checked", false);
  row("nrf_input", "text", text("5000"));
  row("drf_input", "text", text("5000"));
  row("crf_input", "text", text("540"));
  row("mode_box", "count", 2);
  row("mode_box", "currentText", text("LSB"));
  row("y_min_input", "text", text("-120"));
  row("y_max_input", "text", text("0"));
  row("auto_y_cb", "text", text("Auto"));
  row("auto_y_cb", "checked", false);
  row("vert_labels_cb", "text", text("Vertical Labels"));
  row("vert_labels_cb", "checked", false);
  row("exact_cb", "text", text("Exact"));
  row("exact_cb", "checked", false);
  row("num_peaks_slider", "minimum", 1);
  row("num_peaks_slider", "maximum", 30);
  row("num_peaks_slider", "value", 10);
  row("avg_slider", "minimum", 1);
  row("avg_slider", "maximum", 100);
  row("avg_slider", "value", 10);
  row("active_avg_label", "text", text("(Buf: 0)"));
  row("freeze_btn", "text", text("Freeze"));
  row("clear_btn", "text", text("Clear"));
  row("about_btn", "text", text("About"));
  row("peak_label", "text", text("Analyzing..."));
  row("delta_label", "text", text("Delta: No Freeze Data"));
}

void WindowTest::controlsStartWithTheirInitialState() {
  QFETCH(QString, name);
  QFETCH(QByteArray, property);
  QFETCH(QVariant, expected);

  auto fake = std::make_shared<FakeBackend>();
  fake->device_list = {input(0, "Mic")};
  // A limit of zero means that streams deliver no audio, so "(Buf: 0)" and "Analyzing..." cannot
  // change while a test looks at them.
  fake->block_limit = 0;
  AudioAnalyzer window(fake);
  window.show();
  // The width rows read real geometry, which the layout settles only once the window is shown.
  QVERIFY(QTest::qWaitForWindowExposed(&window));

  QWidget* widget = window.findChild<QWidget*>(name);
  QVERIFY2(widget, qPrintable(QStringLiteral("no control named ") + name));
  // Properties are looked up by name at run time, and an unknown name yields an invalid QVariant.
  // Checking that first tells a misspelt property from a wrong value.
  const QVariant actual = widget->property(property.constData());
  QVERIFY2(actual.isValid(), property.constData());
  QCOMPARE(actual, expected);
}

void WindowTest::windowShape() {
  auto fake = std::make_shared<FakeBackend>();
  fake->block_limit = 0;
  AudioAnalyzer window(fake);

  QCOMPARE(window.windowTitle(), QStringLiteral("Quenlit 1.0"));
  QCOMPARE(window.minimumSize(), QSize(1200, 850));
  auto* mode_box = control<QComboBox>(window, "mode_box");
  QVERIFY(mode_box);
  QCOMPARE(mode_box->itemText(0), QStringLiteral("LSB"));
  QCOMPARE(mode_box->itemText(1), QStringLiteral("USB"));
  auto* cal_frame = control<QFrame>(window, "cal_frame");
  QVERIFY(cal_frame);
  // The window is never shown in this test, so isVisible() would be false for every child whatever
  // its own state. The hidden flag is read instead; the next test covers real visibility.
  QVERIFY(cal_frame->isHidden());
  // The calibration fields live in the frame, so they hide with it.
  for (const char* name : {"nrf_input", "drf_input", "crf_input", "mode_box"}) {
    QWidget* field = control<QWidget>(window, name);
    QVERIFY2(field && cal_frame->isAncestorOf(field), name);
  }
  QCOMPARE(window.plot()->xAxis->label(), QStringLiteral("Audio (Hz)"));

  // "Exact" follows "Vertical Labels" in the third row, 10 apart on both sides.
  QWidget* vertical = control<QWidget>(window, "vert_labels_cb");
  QWidget* exact = control<QWidget>(window, "exact_cb");
  QBoxLayout* row = nullptr;
  // A widget does not know which layout holds it, so all nested layouts are searched. indexOf
  // looks at direct items only and gives -1 when the widget is not among them.
  for (QBoxLayout* l : window.findChildren<QBoxLayout*>())
    if (l->indexOf(vertical) >= 0) row = l;
  QVERIFY(row);
  const int at = row->indexOf(vertical);
  // A fixed gap takes up an index of its own in a box layout. Both a position past the end and an
  // item that is not a spacer give -1, so the comparison fails instead of dereferencing null.
  const auto spacing = [&](int i) {
    QSpacerItem* s = row->itemAt(i) ? row->itemAt(i)->spacerItem() : nullptr;
    return s ? s->sizeHint().width() : -1;
  };
  // Expected order from "at": Vertical Labels, gap, Exact at +2, gap, then the "Peaks:" label at
  // +4.
  QCOMPARE(spacing(at + 1), 10);
  QCOMPARE(row->indexOf(exact), at + 2);
  QCOMPARE(spacing(at + 3), 10);
  auto* peaks = qobject_cast<QLabel*>(row->itemAt(at + 4)->widget());
  QVERIFY(peaks);
  QCOMPARE(peaks->text(), QStringLiteral("Peaks:"));
  QVERIFY(!exact->toolTip().isEmpty());
}

void WindowTest::rfCheckShowsCalibrationAndSwitchesTheAxis() {
  auto fake = std::make_shared<FakeBackend>();
  fake->block_limit = 0;
  AudioAnalyzer window(fake);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  auto* rf_check = control<QCheckBox>(window, "rf_check");
  auto* cal_frame = control<QFrame>(window, "cal_frame");
  QVERIFY(rf_check && cal_frame);
  QVERIFY(!cal_frame->isVisible());

  // click() goes through the same signals as a user's click. The second click below shows that
  // both the frame and the axis label return to their first state.
  rf_check->click();
  QVERIFY(rf_check->isChecked());
  QVERIFY(cal_frame->isVisible());
  QCOMPARE(window.plot()->xAxis->label(), QStringLiteral("RF (kHz)"));

  rf_check->click();
  QVERIFY(!rf_check->isChecked());
  QVERIFY(!cal_frame->isVisible());
  QCOMPARE(window.plot()->xAxis->label(), QStringLiteral("Audio (Hz)"));
}

void WindowTest::deviceListKeepsOneEntryPerInputName_data() {
  QTest::addColumn<std::vector<DeviceInfo>>("devices");
  // names and indices run in parallel: the text of entry i belongs to the device index at i.
  QTest::addColumn<QStringList>("names");
  QTest::addColumn<QList<int>>("indices");

  QTest::newRow("output-only devices left out")
      << std::vector<DeviceInfo>{output_only(0, "Speakers"), input(1, "Mic"),
                                 output_only(2, "HDMI"), input(3, "Line In")}
      << QStringList{"Mic", "Line In"} << QList<int>{1, 3};
  QTest::newRow("duplicate name keeps the lower index")
      << std::vector<DeviceInfo>{input(0, "USB Audio"), input(1, "Mic"), input(2, "USB Audio", 44100.0, 2)}
      << QStringList{"USB Audio", "Mic"} << QList<int>{0, 1};
  QTest::newRow("an output-only twin does not take the name")
      << std::vector<DeviceInfo>{output_only(0, "USB Audio"), input(1, "USB Audio")}
      << QStringList{"USB Audio"} << QList<int>{1};
  // Keeping whichever twin is seen first would give 4 here; the entry has to carry 2.
  QTest::newRow("duplicate listed above its lower-index twin")
      << std::vector<DeviceInfo>{input(4, "USB Audio"), input(2, "USB Audio")}
      << QStringList{"USB Audio"} << QList<int>{2};
}

void WindowTest::deviceListKeepsOneEntryPerInputName() {
  QFETCH(std::vector<DeviceInfo>, devices);
  QFETCH(QStringList, names);
  QFETCH(QList<int>, indices);

  auto fake = std::make_shared<FakeBackend>();
  fake->device_list = devices;
  fake->block_limit = 0;
  AudioAnalyzer window(fake);
  // The list is filled by the constructor. No event loop runs in this test, so the delayed start
  // cannot fire before the checks.
  auto* device_box = control<QComboBox>(window, "device_box");
  QVERIFY(device_box);

  QStringList shown;
  QList<int> data;
  for (int i = 0; i < device_box->count(); ++i) {
    shown << device_box->itemText(i);
    data << device_box->itemData(i).toInt();
  }
  QCOMPARE(shown, names);
  // The device list comes from the backend in whatever order it likes; the
  // entry must still carry the lowest index of its name. Device indices from
  // PortAudio ascend, so only a backend listing out of order shows this.
  QCOMPARE(data, indices);
  // Filling the list is no device choice: nothing is opened yet.
  QCOMPARE(fake->opened, 0);
}

void WindowTest::firstStreamOpensAfterHalfASecondAtTheTruncatedRate() {
  auto fake = std::make_shared<FakeBackend>();
  // The values separate look-alikes: the first entry is row 0 but device 3, so a row number passed
  // as a device would show, and 44100.9 becomes 44100 when truncated but 44101 when rounded.
  fake->device_list = {output_only(0, "Speakers"), input(3, "Mic", 44100.9), input(5, "Line")};
  fake->block_limit = 0;
  QElapsedTimer clock;
  // Started before the window exists, so the measured time covers at least the whole delay of the
  // start-up timer.
  clock.start();
  AudioAnalyzer window(fake);
  QCOMPARE(fake->opened, 0);
  QVERIFY(!window.has_stream());

  QTRY_COMPARE(fake->opened, 1);
  // The start is a 500 ms single shot (coarse timers may fire up to 5% early).
  QVERIFY2(clock.elapsed() >= 450, qPrintable(QString::number(clock.elapsed())));
  QCOMPARE(fake->started, 1);
  QCOMPARE(fake->last_device, 3);  // the first entry
  QCOMPARE(fake->last_rate, 44100);
  QCOMPARE(window.fs(), 44100);
  QVERIFY(window.has_stream());
  // 44100 / 262144 = 0.168 Hz per bin, and 262144 / 44100 = 5.944 s of audio per frame.
  QCOMPARE(control<QLabel>(window, "res_label")->text(),
           QStringLiteral("FFT: 262,144 (0.17 Hz) [5.94s]"));
  QCOMPARE(control<QLabel>(window, "peak_label")->text(), QStringLiteral("Analyzing..."));
}

void WindowTest::readoutShowsResolutionAndFrameTime_data() {
  QTest::addColumn<double>("rate");
  QTest::addColumn<int>("exponent");
  QTest::addColumn<QString>("readout");

  QTest::newRow("48 kHz, 2^18") << 48000.0 << 18 << "FFT: 262,144 (0.18 Hz) [5.46s]";
  // Resolution is rate / length and frame time is length / rate: 48000 / 1024 = 46.875, shown as
  // 46.88, and 1024 / 48000 = 0.0213, shown as 0.02.
  QTest::newRow("48 kHz, 2^10") << 48000.0 << 10 << "FFT: 1,024 (46.88 Hz) [0.02s]";
  QTest::newRow("48 kHz, 2^21") << 48000.0 << 21 << "FFT: 2,097,152 (0.02 Hz) [43.69s]";
  QTest::newRow("44.1 kHz, 2^16") << 44100.0 << 16 << "FFT: 65,536 (0.67 Hz) [1.49s]";
  QTest::newRow("fractional 96 kHz, 2^20") << 96000.7 << 20 << "FFT: 1,048,576 (0.09 Hz) [10.92s]";
}

void WindowTest::readoutShowsResolutionAndFrameTime() {
  QFETCH(double, rate);
  QFETCH(int, exponent);
  QFETCH(QString, readout);

  auto fake = std::make_shared<FakeBackend>();
  fake->device_list = {input(0, "Mic", rate)};
  fake->block_limit = 0;
  AudioAnalyzer window(fake);
  // The readout needs a sample rate, which is known only after the first restart has queried the
  // device.
  QTRY_COMPARE(fake->opened, 1);
  // In the 2^18 row this equals the start value, so the slider emits no change and the readout
  // checked below is the one left by the start-up.
  control<QSlider>(window, "fft_slider")->setValue(exponent);
  QCOMPARE(window.fft_len(), 1 << exponent);
  QCOMPARE(control<QLabel>(window, "res_label")->text(), readout);
}

void WindowTest::withoutInputDevicesNothingOpens() {
  auto fake = std::make_shared<FakeBackend>();
  fake->device_list = {output_only(0, "Speakers")};
  AudioAnalyzer window(fake);
  auto* res_label = control<QLabel>(window, "res_label");
  auto* peak_label = control<QLabel>(window, "peak_label");
  QCOMPARE(control<QComboBox>(window, "device_box")->count(), 0);

  // Nothing to wait on: the start-up restart finds no device and does nothing
  // visible, so let its 500 ms single shot pass.
  QTest::qWait(700);
  QCOMPARE(fake->opened, 0);
  QVERIFY(!window.has_stream());
  QCOMPARE(peak_label->text(), QStringLiteral("Analyzing..."));

  // The length follows the slider even without a device (2^12 = 4096), but with no rate to compute
  // from, the readout keeps its start-up text.
  control<QSlider>(window, "fft_slider")->setValue(12);
  QCOMPARE(window.fft_len(), 4096);
  QCOMPARE(res_label->text(), QStringLiteral("FFT: 262,144"));
  QCOMPARE(peak_label->text(), QStringLiteral("Analyzing..."));
  QCOMPARE(fake->opened, 0);
  // Called directly in place of a timer tick: with no stream it has to leave the text alone.
  window.update_ui();
  QCOMPARE(peak_label->text(), QStringLiteral("Analyzing..."));
}

void WindowTest::failureIsShownAndRecovered_data() {
  QTest::addColumn<QString>("step");
  QTest::addColumn<bool>("by_device");  // recover by another device, else by another length
  // Three failing steps times two ways to recover give six rows, each with its own window.
  for (const char* step : {"query", "open", "start"}) {
    QTest::addRow("%s, then another device", step) << QString::fromLatin1(step) << true;
    QTest::addRow("%s, then another length", step) << QString::fromLatin1(step) << false;
  }
}

void WindowTest::failureIsShownAndRecovered() {
  QFETCH(QString, step);
  QFETCH(bool, by_device);

  auto fake = std::make_shared<FakeBackend>();
  fake->device_list = {input(0, "Mic", 48000.0), input(1, "Line", 44100.0)};
  // Binds to one of the backend's own strings and not to a copy, so setting it here and clearing
  // it below both reach the fake. A non-empty string makes that step fail with the string as its
  // message. It is set before the window exists, so the first start already meets it.
  std::string& failure =
      step == "query" ? fake->fail_query : step == "open" ? fake->fail_open : fake->fail_start;
  failure = "Device unavailable";
  AudioAnalyzer window(fake);
  auto* peak_label = control<QLabel>(window, "peak_label");
  auto* res_label = control<QLabel>(window, "res_label");

  QTRY_COMPARE(peak_label->text(), QStringLiteral("Stream Error: Device unavailable"));
  QCOMPARE(fake->started, 0);
  // The rate comes from the query, so when the query itself fails there is nothing to compute the
  // readout from.
  if (step != "query") {
    // The device answered, so its rate and the frame times are known.
    QCOMPARE(res_label->text(), QStringLiteral("FFT: 262,144 (0.18 Hz) [5.46s]"));
  }

  failure.clear();
  if (by_device) {
    // Choosing another entry restarts the stream within the call, so the checks follow without
    // waiting.
    control<QComboBox>(window, "device_box")->setCurrentIndex(1);
    QCOMPARE(fake->last_device, 1);
    QCOMPARE(fake->last_rate, 44100);
    QCOMPARE(res_label->text(), QStringLiteral("FFT: 262,144 (0.17 Hz) [5.94s]"));
  } else {
    control<QSlider>(window, "fft_slider")->setValue(10);
    QCOMPARE(fake->last_device, 0);
    QCOMPARE(res_label->text(), QStringLiteral("FFT: 1,024 (46.88 Hz) [0.02s]"));
  }
  // A start that fails is not counted, so the recovery is the first one recorded.
  QCOMPARE(fake->started, 1);
  QVERIFY(window.has_stream());
  QTRY_VERIFY(window.accumulator().buffered() > 0);
  // The error gives way to the readout of the running stream.
  QTRY_VERIFY2(peak_label->text().startsWith(QStringLiteral("PEAKS (by Amp): ")),
               qPrintable(peak_label->text()));
  // In the "start" rows the failed stream is still open when recovery begins. A peak of one shows
  // that it was closed before its replacement was opened.
  QCOMPARE(fake->max_open_streams, 1);
}

void WindowTest::failedStartIsClosedByTheNextRestart() {
  auto fake = std::make_shared<FakeBackend>();
  fake->device_list = {input(0, "Mic")};
  fake->fail_start = "Start refused";
  fake->block_limit = 0;
  AudioAnalyzer window(fake);
  auto* peak_label = control<QLabel>(window, "peak_label");

  QTRY_COMPARE(peak_label->text(), QStringLiteral("Stream Error: Start refused"));
  QCOMPARE(fake->opened, 1);
  QCOMPARE(fake->open_streams, 1);  // opened but never started

  // Still failing: the held stream is closed before the next is opened.
  window.restart_stream();
  QCOMPARE(fake->closed, 1);
  QCOMPARE(fake->open_streams, 1);
  QCOMPARE(fake->max_open_streams, 1);

  fake->fail_start.clear();
  // Third open and second close, and the first start to succeed.
  window.restart_stream();
  QCOMPARE(fake->closed, 2);
  QCOMPARE(fake->opened, 3);
  QCOMPARE(fake->started, 1);
  QCOMPARE(fake->open_streams, 1);
  QCOMPARE(fake->max_open_streams, 1);

  // Stopping also closes the stream, which brings the closes to three, equal to the opens.
  window.stop_stream();
  QCOMPARE(fake->open_streams, 0);
  QCOMPARE(fake->closed, 3);
}

void WindowTest::everyRestartClosesTheOldStreamFirst() {
  auto fake = std::make_shared<FakeBackend>();
  fake->device_list = {input(0, "Mic")};
  fake->source = fast_sine;
  AudioAnalyzer window(fake);
  auto* fft_slider = control<QSlider>(window, "fft_slider");
  QTRY_COMPARE(fake->opened, 1);
  // Waits for audio to be flowing, so that the restarts below interrupt a live stream and not an
  // idle one.
  QTRY_VERIFY(fake->delivered.load() > 0);

  // A real transform of N samples has N / 2 + 1 bins, 513 for 1,024. Every buffered spectrum and
  // the latest result have to match the current length. Right after a restart both may be empty,
  // which passes.
  const auto check_lengths = [&] {
    const std::size_t bins = static_cast<std::size_t>(window.fft_len()) / 2 + 1;
    for (const auto& s : window.accumulator().spectra()) QCOMPARE(s.size(), bins);
    if (const auto latest = window.accumulator().latest()) {
      QCOMPARE(latest->fft_len, window.fft_len());
      QCOMPARE(latest->db.size(), bins);
    }
  };

  // A drag across the whole range and back, with the source streaming, each
  // value held until the stream restarted with it (of quick changes only the
  // last restarts). Going up, each length is left as soon as it restarted;
  // coming down, each is held until it has produced a spectrum, so a leftover
  // of the previous length would show.
  for (int v = 10; v <= 21; ++v) {
    fft_slider->setValue(v);
    QCOMPARE(window.fft_len(), 1 << v);
    // The start-up accounts for one open and each value for one more: v = 10 expects 2, v = 21
    // expects 13.
    QTRY_COMPARE(fake->opened, 1 + (v - 9));
    // Gives queued events, such as a timer tick, the chance to run against the new length before
    // it is checked.
    QCoreApplication::processEvents();
    check_lengths();
    // A QCOMPARE that fails inside the lambda returns from the lambda only, so the loop has to ask
    // and stop by itself.
    if (QTest::currentTestFailed()) return;
  }
  // Starts at 20 because the slider already stands at 21, and setting the same value again would
  // emit no change.
  for (int v = 20; v >= 10; --v) {
    fft_slider->setValue(v);
    // The usual five seconds of QTRY_VERIFY may not be enough for a first spectrum at 2^20
    // samples.
    QTRY_VERIFY_WITH_TIMEOUT(window.accumulator().buffered() > 0, 20000);
    check_lengths();
    if (QTest::currentTestFailed()) return;
  }
  // Totals at the end could not reveal a brief overlap; the highest number of streams open at once
  // does.
  QCOMPARE(fake->max_open_streams, 1);
  QCOMPARE(fake->open_streams, 1);
  QCOMPARE(fake->opened, 1 + 12 + 11);  // the start, then one per slider value
  // 24 opens and 23 closes leave exactly the running stream.
  QCOMPARE(fake->closed, fake->opened - 1);
  QCOMPARE(fake->last_rate, 48000);

  // Ticks running beside it draw only the current length.
  QTRY_VERIFY(window.accumulator().buffered() >= 2);
  window.update_ui();
  // The slider ended at 10, so the curve has to hold 513 points and none from a longer transform.
  QCOMPARE(window.plot()->graph(0)->dataCount(), 1024 / 2 + 1);
  check_lengths();
}

void WindowTest::restartWithSameSettingsEmptiesTheBuffer() {
  auto fake = std::make_shared<FakeBackend>();
  fake->device_list = {input(0, "Mic")};
  fake->source = fast_sine;
  AudioAnalyzer window(fake);
  auto* buf_label = control<QLabel>(window, "active_avg_label");
  QTRY_COMPARE(fake->opened, 1);
  // This change causes the second open, which is why the explicit restart further down is expected
  // to be the third.
  control<QSlider>(window, "fft_slider")->setValue(10);
  QTRY_VERIFY(window.accumulator().buffered() >= 3);
  // The order matters: stopping first cuts off new blocks, then wait_idle lets the work already
  // queued finish. Only after both is the count stable enough to compare with the label.
  window.stop_stream();
  window.accumulator().wait_idle();
  const std::size_t n = window.accumulator().buffered();
  window.update_ui();
  QCOMPARE(buf_label->text(), QStringLiteral("(Buf: %1)").arg(n));

  // Same device, same length: the stream is replaced and the buffer emptied.
  // The new stream delivers nothing, so the next tick shows the empty buffer.
  fake->block_limit = 0;
  window.restart_stream();
  QCOMPARE(fake->opened, 3);
  QCOMPARE(fake->last_device, 0);
  QCOMPARE(window.fft_len(), 1024);
  window.update_ui();
  QCOMPARE(buf_label->text(), QStringLiteral("(Buf: 0)"));
  // The last result has to go along with the buffered spectra, or the old stream's data could
  // still be drawn.
  QVERIFY(!window.accumulator().latest());
}

void WindowTest::aboutBoxIsModalAndReturns() {
  auto fake = std::make_shared<FakeBackend>();
  fake->block_limit = 0;
  AudioAnalyzer window(fake);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));

  // Filled in from inside the box's event loop while click() below is still on the stack, so
  // capturing these locals by reference is sound.
  QString title, text;
  bool was_box = false, modal = false, seen = false;
  // Polls until the box is up (show_about blocks in its own event loop).
  std::function<void()> inspect = [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) {
      QTimer::singleShot(20, &window, inspect);
      return;
    }
    // Tells a box that never came up from one with wrong contents.
    seen = true;
    auto* box = qobject_cast<QMessageBox*>(w);
    was_box = box != nullptr;
    modal = w->isModal();
    title = w->windowTitle();
    if (box) text = box->text();
    // Closing ends the box's event loop and lets click() return, so everything needed from the box
    // is read before this.
    w->close();
  };
  // Has to be queued before the click, which does not return until the box is closed. With the
  // window as context, a pending timer is dropped when the window is destroyed, so the ten-second
  // one below cannot fire during a later test.
  QTimer::singleShot(0, &window, inspect);
  // Should the box ignore its close, do not hang the run.
  QTimer::singleShot(10000, &window, [] {
    if (QWidget* w = QApplication::activeModalWidget()) w->close();
  });

  control<QPushButton>(window, "about_btn")->click();
  QVERIFY(seen);
  QVERIFY(was_box);
  QVERIFY(modal);
  QCOMPARE(title, QStringLiteral("About"));
  QVERIFY2(text.contains(QStringLiteral("Website")), qPrintable(text));
  // The box has to be gone once the call returns, or it would go on blocking input to the window.
  QVERIFY(!QApplication::activeModalWidget());
}

// Passes the class and not an object, so the settings folder that the constructor requires is left
// for run_isolated to supply. Its result becomes the exit code.
int main(int argc, char** argv) { return quenlit::testing::run_isolated<WindowTest>(argc, argv); }

#include "window_test.moc"
