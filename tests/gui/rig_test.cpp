// The receiver in the loop: the dial from Hamlib's own rigctld (its dummy
// rig, model 1, on a loopback port) retuned with rigctl; a loopback listener
// that answers nonsense or nothing; the run's dial column; and the
// calibration over several carriers.

#include <qcustomplot.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>

#include "app/audio_analyzer.h"
#include "app/track_menu.h"
#include "run/tracks_panel.h"
#include "rig/line_socket.h"
#include "support/fake_backend.h"
#include "support/gui_helpers.h"
#include "support/isolated_gui_test.h"
#include "support/loopback_server.h"
#include "support/stopped_capture.h"

using quenlit::AudioAnalyzer;
using quenlit::DeviceInfo;
using quenlit::testing::control;
using quenlit::testing::FakeBackend;
using quenlit::testing::LoopbackServer;

namespace {

constexpr int kRate = 48000;
// On bin 20 at N = 1024 (46.875 Hz bins): the peak is placed exactly there.
constexpr double kToneHz = 937.5;

FakeBackend::Source tone() {
  return [](std::int64_t position, float* block, unsigned long frames) {
    for (unsigned long i = 0; i < frames; ++i) {
      const double t = static_cast<double>(position + static_cast<std::int64_t>(i)) / kRate;
      block[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * kToneHz * t));
    }
  };
}

// rigctld with the dummy rig on a free loopback port, for as long as it lives.
class Rigctld {
 public:
  explicit Rigctld(int port) : port_(port) {}
  ~Rigctld() { stop(); }

  static bool available() {
    return !QStandardPaths::findExecutable(QStringLiteral("rigctld")).isEmpty();
  }

  // Starts it and waits until it takes connections.
  bool start() {
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->start(QStringLiteral("rigctld"),
                    {QStringLiteral("-m"), QStringLiteral("1"), QStringLiteral("-T"),
                     QStringLiteral("127.0.0.1"), QStringLiteral("-t"), QString::number(port_)});
    if (!process_->waitForStarted(5000)) return false;
    return QTest::qWaitFor(
        [&] {
          quenlit::LineSocket probe;
          const std::atomic<bool> stop{false};
          return probe.connect({"127.0.0.1", port_}, std::chrono::milliseconds(200), stop).ok();
        },
        5000);
  }
  void stop() {
    if (!process_) return;
    process_->kill();
    process_->waitForFinished(5000);
    process_.reset();
  }
  // rigctl against it, e.g. {"F", "7040000"} or {"M", "USB", "2400"}.
  bool rigctl(const QStringList& command) const {
    QProcess p;
    p.start(QStringLiteral("rigctl"), QStringList{QStringLiteral("-m"), QStringLiteral("2"),
                                                  QStringLiteral("-r"), endpoint()} +
                                          command);
    return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }
  QString endpoint() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }

 private:
  int port_;
  std::unique_ptr<QProcess> process_;
};

// A captured tone, stopped, in a window in RF mode around it.
struct Window : quenlit::testing::StoppedCapture {
  Window() : StoppedCapture(tone(), kRate) {
    set_text("center_input", QStringLiteral("500"));
    set_text("span_input", QStringLiteral("1000"));
    set_text("nrf_input", QStringLiteral("5000"));
    set_text("drf_input", QStringLiteral("5000"));
    control<QCheckBox>(*window, "rf_check")->setChecked(true);
  }
  template <class W>
  W* get(const char* name) const {
    return control<W>(*window, name);
  }
  QString rig_line() const { return get<QLabel>("rig_label")->text(); }
  void use_rig(const QString& endpoint) {
    get<QLineEdit>("rig_input")->setText(endpoint);
    get<QCheckBox>("rig_cb")->setChecked(true);
  }
  // Where the loudest peak's label stands on the axis, in Hz, after a refresh.
  std::optional<double> loudest_hz() {
    window->update_ui();
    const QCustomPlot* plot = window->plot();
    for (int i = 0; i < plot->itemCount(); ++i) {
      if (auto* t = qobject_cast<QCPItemText*>(plot->item(i))) return t->position->key() * 1000.0;
    }
    return std::nullopt;
  }
};

// Any request waited out on the GUI thread would hold its loop for its whole
// one-second time limit; this leaves room for a busy machine.
constexpr qint64 kLoopLimitMs = 500;

// The longest time the event loop went without running a 10 ms timer.
class LoopWatch {
 public:
  LoopWatch() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout,
                     [this] { worst_ = std::max(worst_, clock_.restart()); });
    clock_.start();
    timer_.start();
  }
  qint64 worst_ms() const { return std::max(worst_, clock_.elapsed()); }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 worst_ = 0;
};

}  // namespace

class RigTest : public QObject {
  Q_OBJECT

 public:
  explicit RigTest(QString settings_root) : settings_root_(std::move(settings_root)) {}

 private slots:
  void init();

  void axisFollowsTheDialInUsbAndLsb();
  void lostRigSaysSoKeepsTheDialStaleAndRecovers();
  void misbehavingServerNeverHoldsTheWindow_data();
  void misbehavingServerNeverHoldsTheWindow();
  void addressIsReadStrictly();
  void runLogsTheDialOfEachSpectrum();
  void calibrationPointsFitAndApply();

 private:
  QString settings_root_;
  int settings_serial_ = 0;
};

void RigTest::init() {
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                     settings_root_ + QStringLiteral("/%1").arg(++settings_serial_));
}

void RigTest::axisFollowsTheDialInUsbAndLsb() {
  if (!Rigctld::available()) QSKIP("rigctld is not installed (Debian: libhamlib-utils)");
  Rigctld rig(quenlit::testing::free_loopback_port());
  QVERIFY(rig.start());
  QVERIFY(rig.rigctl({"F", "7040000"}));
  QVERIFY(rig.rigctl({"M", "USB", "2400"}));
  Window w;
  CAPTURE(w);
  auto* current = w.get<QLineEdit>("crf_input");
  auto* mode = w.get<QComboBox>("mode_box");
  QVERIFY(!current->isReadOnly());
  w.use_rig(rig.endpoint());
  QTRY_COMPARE(w.rig_line(), QStringLiteral("Rig: 7,040,000 Hz USB"));
  // The audio centre is the dial plus the centre in USB.
  QCOMPARE(current->text(), QStringLiteral("7040.5"));
  QCOMPARE(mode->currentText(), QStringLiteral("USB"));
  QVERIFY(current->isReadOnly());
  QVERIFY(!mode->isEnabled());
  QCOMPARE(*w.loudest_hz(), 7040000.0 + kToneHz);

  // Retuned, the axis follows within two seconds; in LSB the audio runs down.
  const struct {
    const char* freq;
    const char* mode;
    const char* current;
    double tone_hz;
  } steps[] = {
      {"14074000", "USB", "14074.5", 14074000.0 + kToneHz},
      {"3615000", "LSB", "3614.5", 3615000.0 - kToneHz},
      {"3615000", "PKTUSB", "3615.5", 3615000.0 + kToneHz},
  };
  for (const auto& s : steps) {
    QVERIFY(rig.rigctl({"F", s.freq}));
    QVERIFY(rig.rigctl({"M", s.mode, "2400"}));
    QTRY_COMPARE_WITH_TIMEOUT(current->text(), QString::fromLatin1(s.current), 2000);
    QTRY_COMPARE_WITH_TIMEOUT(w.rig_line().section(u' ', -1), QString::fromLatin1(s.mode), 2000);
    QCOMPARE(mode->currentText(), QString::fromLatin1(s.mode).right(3));
    QCOMPARE(*w.loudest_hz(), s.tone_hz);
  }

  // A mode without a sideband leaves the box to the user.
  QVERIFY(rig.rigctl({"M", "CW", "500"}));
  QTRY_VERIFY_WITH_TIMEOUT(mode->isEnabled(), 2000);
  QCOMPARE(mode->currentText(), QStringLiteral("USB"));
  QVERIFY(current->isReadOnly());

  // Unchecked, the fields are the user's again and keep the last dial.
  w.get<QCheckBox>("rig_cb")->setChecked(false);
  QVERIFY(!current->isReadOnly());
  QVERIFY(mode->isEnabled());
  QCOMPARE(current->text(), QStringLiteral("3615.5"));
  QCOMPARE(w.rig_line(), QString());
}

void RigTest::lostRigSaysSoKeepsTheDialStaleAndRecovers() {
  if (!Rigctld::available()) QSKIP("rigctld is not installed (Debian: libhamlib-utils)");
  const int port = quenlit::testing::free_loopback_port();
  Rigctld rig(port);
  QVERIFY(rig.start());
  QVERIFY(rig.rigctl({"F", "10000000"}));
  QVERIFY(rig.rigctl({"M", "LSB", "2400"}));
  Window w;
  CAPTURE(w);
  auto* current = w.get<QLineEdit>("crf_input");
  w.use_rig(rig.endpoint());
  QTRY_COMPARE(w.rig_line(), QStringLiteral("Rig: 10,000,000 Hz LSB"));
  QCOMPARE(current->text(), QStringLiteral("9999.5"));
  QCOMPARE(current->styleSheet(), QString());
  w.window->update_ui();
  QVERIFY(w.get<QLabel>("peak_label")->text().startsWith(QStringLiteral("PEAKS")));

  rig.stop();
  LoopWatch watch;
  const QString lost = QStringLiteral("Rig: no answer from %1").arg(rig.endpoint());
  QTRY_VERIFY_WITH_TIMEOUT(w.rig_line().startsWith(lost), 5000);
  // The last good dial stays, and once older than 3 s it is marked stale.
  QTRY_VERIFY_WITH_TIMEOUT(w.rig_line().contains(QStringLiteral("dial 10,000,000 Hz is stale")),
                           5000);
  QVERIFY2(w.rig_line().startsWith(lost), qPrintable(w.rig_line()));
  QCOMPARE(current->text(), QStringLiteral("9999.5"));
  QVERIFY(current->styleSheet().contains(QStringLiteral("red")));
  QVERIFY(current->toolTip().startsWith(QStringLiteral("Stale: the rig's last dial, ")));
  QVERIFY(current->isReadOnly());
  // The peaks placed with it say so.
  w.window->update_ui();
  QVERIFY(w.get<QLabel>("peak_label")->text().startsWith(QStringLiteral("(stale dial) PEAKS")));
  QVERIFY2(watch.worst_ms() < kLoopLimitMs, qPrintable(QString::number(watch.worst_ms())));

  // Back, retuned meanwhile: found again by the next retry.
  Rigctld again(port);
  QVERIFY(again.start());
  QVERIFY(again.rigctl({"F", "5000000"}));
  QVERIFY(again.rigctl({"M", "USB", "2400"}));
  LoopWatch recovery;
  QTRY_COMPARE_WITH_TIMEOUT(w.rig_line(), QStringLiteral("Rig: 5,000,000 Hz USB"), 10000);
  QCOMPARE(current->text(), QStringLiteral("5000.5"));
  QCOMPARE(current->styleSheet(), QString());
  QVERIFY2(recovery.worst_ms() < kLoopLimitMs, qPrintable(QString::number(recovery.worst_ms())));
}

void RigTest::misbehavingServerNeverHoldsTheWindow_data() {
  QTest::addColumn<QString>("answer");  // to every line; empty: never answers
  QTest::addColumn<QString>("error");
  QTest::newRow("nonsense") << QStringLiteral("ERROR what?\n")
                            << QStringLiteral(": the answer \"ERROR what?\" is not a frequency");
  QTest::newRow("silence") << QString() << QStringLiteral(" (timed out)");
  QTest::newRow("endless line") << QString(500, u'9')
                                << QStringLiteral(": an answer that is not rigctld's");
}

void RigTest::misbehavingServerNeverHoldsTheWindow() {
  QFETCH(QString, answer);
  QFETCH(QString, error);
  const std::string reply = answer.toStdString();
  LoopbackServer server([&](const std::string&) { return reply; });
  Window w;
  CAPTURE(w);  // a still window: whatever holds its loop now is the rig's doing
  auto* current = w.get<QLineEdit>("crf_input");
  current->setText(QStringLiteral("540"));
  LoopWatch watch;
  w.use_rig(QString::fromStdString(server.endpoint()));
  const QString where = QString::fromStdString(server.endpoint());
  const QString expected = error.startsWith(u' ')
                               ? QStringLiteral("Rig: no answer from ") + where + error
                               : QStringLiteral("Rig: ") + where + error;
  QTRY_COMPARE_WITH_TIMEOUT(w.rig_line(), expected, 5000);
  // It tries again a few seconds later, on a new connection.
  QTRY_VERIFY_WITH_TIMEOUT(server.connections() >= 2, 6000);
  // No dial was ever known: none is made up, and the value from before is
  // marked as not the rig's.
  QCOMPARE(current->text(), QStringLiteral("540"));
  QVERIFY(current->styleSheet().contains(QStringLiteral("red")));
  QCOMPARE(current->toolTip(),
           QStringLiteral("Stale: no dial from the rig yet; this is the value from before"));
  // Unchecked while a request waits for its answer.
  QTRY_VERIFY_WITH_TIMEOUT(server.lines() >= 3, 5000);
  w.get<QCheckBox>("rig_cb")->setChecked(false);
  QVERIFY2(watch.worst_ms() < kLoopLimitMs, qPrintable(QString::number(watch.worst_ms())));
}

void RigTest::addressIsReadStrictly() {
  Window w;
  for (const char* typed : {"localhost", "localhost:99999", "host name:4532", "$(reboot):1"}) {
    w.get<QLineEdit>("rig_input")->setText(QString::fromLatin1(typed));
    w.get<QCheckBox>("rig_cb")->setChecked(true);
    QVERIFY2(w.rig_line().startsWith(
                 QStringLiteral("Rig: \"%1\" is not host:port").arg(QString::fromLatin1(typed))),
             qPrintable(w.rig_line()));
    QVERIFY(!w.get<QLineEdit>("crf_input")->isReadOnly());
    QVERIFY(w.get<QLineEdit>("rig_input")->isReadOnly());
    w.get<QCheckBox>("rig_cb")->setChecked(false);
    QVERIFY(!w.get<QLineEdit>("rig_input")->isReadOnly());
  }
}

void RigTest::runLogsTheDialOfEachSpectrum() {
  if (!Rigctld::available()) QSKIP("rigctld is not installed (Debian: libhamlib-utils)");
  Rigctld rig(quenlit::testing::free_loopback_port());
  QVERIFY(rig.start());
  QVERIFY(rig.rigctl({"F", "7040000"}));
  QVERIFY(rig.rigctl({"M", "USB", "2400"}));
  auto fake = std::make_shared<FakeBackend>();
  fake->device_list = {DeviceInfo{0, "Mic", 1, kRate}};
  fake->source = tone();
  AudioAnalyzer w(fake);
  QTRY_COMPARE(fake->opened, 1);
  control<QSlider>(w, "fft_slider")->setValue(10);
  control<QLineEdit>(w, "span_input")->setText(QStringLiteral("1000"));
  control<QCheckBox>(w, "rf_check")->setChecked(true);
  control<QLineEdit>(w, "rig_input")->setText(rig.endpoint());
  control<QCheckBox>(w, "rig_cb")->setChecked(true);
  QTRY_COMPARE(control<QLabel>(w, "rig_label")->text(), QStringLiteral("Rig: 7,040,000 Hz USB"));

  const QDir logs(QDir::homePath() + QStringLiteral("/Documents/Quenlit"));
  const QStringList before = logs.entryList({QStringLiteral("*.csv")}, QDir::Files);
  control<QPushButton>(w, "log_btn")->click();
  QStringList rows;
  QString path;
  QTRY_VERIFY_WITH_TIMEOUT(
      [&] {
        const QStringList now = logs.entryList({QStringLiteral("*.csv")}, QDir::Files);
        for (const QString& name : now) {
          if (!before.contains(name)) path = logs.filePath(name);
        }
        QFile f(path);
        if (path.isEmpty() || !f.open(QIODevice::ReadOnly)) return false;
        rows = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
        return rows.size() > 20;
      }(),
      10000);
  control<QPushButton>(w, "log_btn")->click();
  QVERIFY(rows.contains(
      QStringLiteral("# rig: rigctld at %1, its dial in Hz in dial_hz").arg(rig.endpoint())));
  QVERIFY(rows.contains(QStringLiteral("utc,elapsed_s,rank,frequency,unit,level_db,u_hz,dial_hz")));
  int logged = 0;
  for (const QString& row : rows) {
    if (row.startsWith(u'#') || row.startsWith(QStringLiteral("utc,"))) continue;
    const QStringList cells = row.split(u',');
    QCOMPARE(cells.size(), 8);
    QCOMPARE(cells[7], QStringLiteral("7040000"));
    ++logged;
  }
  QVERIFY(logged > 0);
}

void RigTest::calibrationPointsFitAndApply() {
  {
    Window w;
    CAPTURE(w);
    w.get<QComboBox>("mode_box")->setCurrentText(QStringLiteral("USB"));
    w.get<QPushButton>("points_btn")->click();
    auto* dialog = w.window->findChild<QDialog*>(QStringLiteral("cal_points_dialog"));
    QVERIFY(dialog && dialog->isVisible() && !dialog->isModal());
    auto* true_khz = dialog->findChild<QLineEdit*>(QStringLiteral("true_input"));
    auto* add = dialog->findChild<QPushButton*>(QStringLiteral("add_point_btn"));
    auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("points_table"));
    auto* fit = dialog->findChild<QLabel*>(QStringLiteral("fit_label"));
    auto* apply = dialog->findChild<QPushButton*>(QStringLiteral("apply_fit_btn"));
    auto* error = dialog->findChild<QLabel*>(QStringLiteral("point_error_label"));
    QVERIFY(!apply->isEnabled());
    const auto add_at = [&](const char* dial_current, const char* true_text) {
      w.set_text("crf_input", QString::fromLatin1(dial_current));
      w.window->update_ui();
      true_khz->setText(QString::fromLatin1(true_text));
      add->click();
    };

    // Read 10,000,937.5 Hz, truly 10,000,925.5 Hz: 12 Hz, 1.1999 ppm, the
    // correction of Nominal and Deviated typed by hand.
    add_at("10000.5", "10000.9255");
    QVERIFY2(error->isHidden(), qPrintable(error->text()));
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("10000.9375"));
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("12.000"));
    QVERIFY2(fit->text().startsWith(QStringLiteral("Scale error +1.1999 ppm, offset 0 Hz")),
             qPrintable(fit->text()));
    apply->click();
    QCOMPARE(w.get<QLineEdit>("nrf_input")->text(), QStringLiteral("10000.9255"));
    QCOMPARE(w.get<QLineEdit>("drf_input")->text(), QStringLiteral("10000.9375"));
    QCOMPARE(w.get<QLineEdit>("offset_input")->text(), QStringLiteral("0"));
    QVERIFY(std::abs(*w.loudest_hz() - 10000925.5) < 1e-3);

    // At 5 MHz the error is 5 Hz, and an outlier at 7 MHz reads 37.5 Hz off.
    add_at("5000.5", "5000.9325");
    add_at("7000.5", "7000.9");
    QCOMPARE(table->rowCount(), 3);
    const double outlier = std::abs(table->item(2, 3)->text().toDouble());
    QVERIFY(outlier > std::abs(table->item(0, 3)->text().toDouble()));
    QVERIFY(fit->text().contains(QStringLiteral(" \u00b1 ")));
    table->selectRow(2);
    dialog->findChild<QPushButton*>(QStringLiteral("remove_point_btn"))->click();
    QCOMPARE(table->rowCount(), 2);
    // Through both: (12 - 5) Hz over 4,999,993 Hz is 1.4000 ppm, and 5 Hz
    // minus 1.4e-6 of 5,000,932.5 Hz leaves -2.0013 Hz.
    QVERIFY2(fit->text().startsWith(QStringLiteral("Scale error +1.4000 ppm, offset -2.001 Hz")),
             qPrintable(fit->text()));
    apply->click();
    QCOMPARE(w.get<QLineEdit>("offset_input")->text(), QStringLiteral("-2.001"));
    // Both carriers now read true, wherever the dial is.
    for (const auto& [current, truth] :
         {std::pair{"10000.5", 10000925.5}, std::pair{"5000.5", 5000932.5}}) {
      w.set_text("crf_input", QString::fromLatin1(current));
      QVERIFY2(std::abs(*w.loudest_hz() - truth) < 0.01, current);
    }

    // A typing error is no point.
    add_at("10000.5", "1000.9255");
    QVERIFY(error->isVisible());
    QCOMPARE(table->rowCount(), 2);

    // A pinned track reads as the receiver does too, though the axis now
    // corrects: the same 10,000,937.5 Hz as the strongest peak gave.
    const double corrected_khz = *w.loudest_hz() / 1000.0;
    QVERIFY(w.window->track_menu()->pin_at(
        quenlit::TrackRole::kUnknown,
        static_cast<int>(std::lround(w.window->plot()->xAxis->coordToPixel(corrected_khz)))));
    w.window->update_ui();
    auto* source = dialog->findChild<QComboBox*>(QStringLiteral("point_source_box"));
    QCOMPARE(source->count(), 2);
    source->setCurrentIndex(1);
    true_khz->setText(QStringLiteral("10000.9255"));
    add->click();
    QVERIFY2(error->isHidden(), qPrintable(error->text()));
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->item(2, 1)->text(), QStringLiteral("10000.9375"));
    table->selectRow(2);
    dialog->findChild<QPushButton*>(QStringLiteral("remove_point_btn"))->click();
    // Unpinned, the choice falls back to the strongest peak.
    QVERIFY(w.window->tracks()->remove("U1"));
    w.window->update_ui();
    QCOMPARE(source->count(), 1);
    w.set_text("rig_input", QStringLiteral("shack-pi.lan:4533"));
    w.window->close();
  }
  // Kept in the settings, and the fit with them; and the rig's address.
  QSettings stored(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quenlit"),
                   QString());
  QCOMPARE(stored.value(QStringLiteral("rf_calibration/points/size")).toInt(), 2);
  QVERIFY(std::abs(stored.value(QStringLiteral("rf_calibration/fit_scale_ppm")).toDouble() - 1.4) <
          1e-4);
  Window again;
  auto* table = again.window->findChild<QTableWidget*>(QStringLiteral("points_table"));
  QCOMPARE(table->rowCount(), 2);
  QCOMPARE(table->item(1, 0)->text(), QStringLiteral("5000.9325"));
  QCOMPARE(again.get<QLineEdit>("offset_input")->text(), QStringLiteral("-2.001"));
  QCOMPARE(again.get<QLineEdit>("rig_input")->text(), QStringLiteral("shack-pi.lan:4533"));
  QVERIFY(!again.get<QCheckBox>("rig_cb")->isChecked());  // a rig is asked for anew
}

int main(int argc, char** argv) { return quenlit::testing::run_isolated<RigTest>(argc, argv); }

#include "rig_test.moc"
