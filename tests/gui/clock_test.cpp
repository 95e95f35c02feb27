// The sound card's clock correction in the window: the field and its button,
// what the field does to every frequency shown, and Calibrate, on spectra
// captured from a scripted backend.

#include <qcustomplot.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

#include "app/audio_analyzer.h"
#include "support/fake_backend.h"
#include "support/gui_helpers.h"
#include "support/isolated_gui_test.h"
#include "support/stopped_capture.h"
#include "support/modal_script.h"

using quenlit::AudioAnalyzer;
using quenlit::DeviceInfo;
using quenlit::testing::answer_modals;
using quenlit::testing::control;
using quenlit::testing::FakeBackend;
using quenlit::testing::ModalSeen;
using quenlit::testing::status_entries;

namespace {

constexpr int kRate = 48000;

// 700 Hz loud, 2800 Hz softer; 46.875 Hz bins at N = 1024, so the 700 Hz
// maximum is bin 15, 703.125 Hz.
FakeBackend::Source two_tones() {
  return [](std::int64_t position, float* block, unsigned long frames) {
    for (unsigned long i = 0; i < frames; ++i) {
      const double t = static_cast<double>(position + static_cast<std::int64_t>(i)) / kRate;
      block[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * 700.0 * t) +
                                    0.1 * std::sin(2.0 * std::numbers::pi * 2800.0 * t));
    }
  };
}

// The tones captured and stopped, in a window centred on them.
struct Rig : quenlit::testing::StoppedCapture {
  Rig() : StoppedCapture(two_tones(), kRate) {
    set_text("center_input", QStringLiteral("1750"));
    set_text("span_input", QStringLiteral("1250"));
  }

  void set_rf(const QString& mode) {
    set_text("nrf_input", QStringLiteral("5000"));
    set_text("drf_input", QStringLiteral("5000"));
    set_text("crf_input", QStringLiteral("540"));
    control<QComboBox>(*window, "mode_box")->setCurrentText(mode);
    control<QCheckBox>(*window, "rf_check")->setChecked(true);
  }
  QLineEdit* ppm() const { return control<QLineEdit>(*window, "ppm_input"); }

  // The position of the loudest peak's label, unrounded, after a refresh.
  std::optional<double> loudest_at() {
    window->update_ui();
    const QCustomPlot* plot = window->plot();
    for (int i = 0; i < plot->itemCount(); ++i) {
      if (auto* t = qobject_cast<QCPItemText*>(plot->item(i))) return t->position->key();
    }
    return std::nullopt;
  }

  std::vector<ModalSeen> calibrate(std::optional<QString> answer) {
    return answer_modals([&] { control<QPushButton>(*window, "cal_btn")->click(); }, {answer});
  }
};

}  // namespace

// The controls a layout shows, in order, looking through the plain widgets
// that only group controls (no objectName) but not into the controls.
std::vector<QWidget*> widgets_in_order(QLayout* layout) {
  std::vector<QWidget*> out;
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (QLayout* inner = item->layout()) {
      for (QWidget* w : widgets_in_order(inner)) out.push_back(w);
    } else if (QWidget* widget = item->widget()) {
      if (widget->objectName().isEmpty() && widget->layout() && !qobject_cast<QLabel*>(widget)) {
        for (QWidget* w : widgets_in_order(widget->layout())) out.push_back(w);
      } else {
        out.push_back(widget);
      }
    }
  }
  return out;
}

class ClockTest : public QObject {
  Q_OBJECT

 public:
  explicit ClockTest(QString settings_root) : settings_root_(std::move(settings_root)) {}

 private slots:
  void init();

  void fieldAndButtonEndTheSecondRowInBothModes();
  void fieldScalesEveryFrequencyOrIsIgnored_data();
  void fieldScalesEveryFrequencyOrIsIgnored();
  void windowAndRfAxisUseTheCorrectedFrequencies();
  void calibrateMakesTheStrongestPeakReadTheAnswer_data();
  void calibrateMakesTheStrongestPeakReadTheAnswer();
  void calibrateSaysWhyItCannot_data();
  void calibrateSaysWhyItCannot();

 private:
  QString settings_root_;
  int settings_serial_ = 0;
};

void ClockTest::init() {
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                     settings_root_ + QStringLiteral("/%1").arg(++settings_serial_));
}

void ClockTest::fieldAndButtonEndTheSecondRowInBothModes() {
  auto fake = std::make_shared<FakeBackend>();
  fake->block_limit = 0;
  AudioAnalyzer w(fake);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  auto* ppm = control<QLineEdit>(w, "ppm_input");
  auto* button = control<QPushButton>(w, "cal_btn");
  QCOMPARE(ppm->text(), QStringLiteral("0"));
  QCOMPARE(ppm->width(), 60);
  QCOMPARE(button->text(), QStringLiteral("Calibrate"));

  // The row of "RF Calibration": ... cal_frame, "Clock (ppm):", the field,
  // the button, and nothing after it. The row wraps between groups of
  // controls on small screens, so it is read as its items in order.
  std::vector<QWidget*> row;
  for (auto* panel_row : w.centralWidget()->findChildren<QLayout*>()) {
    std::vector<QWidget*> items = widgets_in_order(panel_row);
    const auto has = [&](const char* name) {
      return std::find(items.begin(), items.end(), control<QWidget>(w, name)) != items.end();
    };
    if (has("rf_check") && has("ppm_input") && (row.empty() || items.size() < row.size())) {
      row = std::move(items);
    }
  }
  QVERIFY(!row.empty());
  const auto index_of = [&](QWidget* widget) {
    return static_cast<int>(std::find(row.begin(), row.end(), widget) - row.begin());
  };
  const int at = index_of(ppm);
  QVERIFY(at > index_of(control<QWidget>(w, "cal_frame")));
  auto* label = qobject_cast<QLabel*>(row[at - 1]);
  QVERIFY(label);
  QCOMPARE(label->text(), QStringLiteral("Clock (ppm):"));
  QCOMPARE(index_of(button), at + 1);
  QCOMPARE(static_cast<int>(row.size()), at + 2);

  for (const bool rf : {false, true}) {
    control<QCheckBox>(w, "rf_check")->setChecked(rf);
    QVERIFY(label->isVisible() && ppm->isVisible() && button->isVisible());
  }
}

void ClockTest::fieldScalesEveryFrequencyOrIsIgnored_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<double>("ppm");     // the value used
  QTest::addColumn<QString>("reason");  // in the tooltip of an ignored value; empty if used

  QTest::newRow("0") << "0" << 0.0 << "";
  QTest::newRow("empty") << "" << 0.0 << "";
  QTest::newRow("slow clock") << " -250.5" << -250.5 << "";
  QTest::newRow("the limit") << "1000" << 1000.0 << "";
  QTest::newRow("beyond the limit") << "1000.5" << 0.0 << "beyond ±1000 ppm";
  QTest::newRow("beyond, negative") << "-2e3" << 0.0 << "beyond ±1000 ppm";
  QTest::newRow("beyond a double") << "1e309" << 0.0 << "beyond ±1000 ppm";
  QTest::newRow("not a number") << "abc" << 0.0 << "not a number";
  QTest::newRow("decimal comma") << "1,5" << 0.0 << "not a number";
}

void ClockTest::fieldScalesEveryFrequencyOrIsIgnored() {
  QFETCH(QString, text);
  QFETCH(double, ppm);
  QFETCH(QString, reason);

  Rig rig;
  CAPTURE(rig);
  const std::optional<double> plain = rig.loudest_at();
  const QStringList plain_entries = status_entries(*rig.window);
  QVERIFY(plain);
  QVERIFY(rig.ppm()->styleSheet().isEmpty());
  const QString usual_tip = rig.ppm()->toolTip();
  QVERIFY(!usual_tip.isEmpty());

  rig.set_text("ppm_input", text);
  const std::optional<double> now = rig.loudest_at();
  QVERIFY(now);
  QVERIFY2(std::abs(*now - *plain * (1.0 + ppm * 1e-6)) < 1e-9,
           qPrintable(QStringLiteral("%1 for %2").arg(*now, 0, 'f', 9).arg(*plain, 0, 'f', 9)));
  if (ppm == 0.0) QCOMPARE(status_entries(*rig.window), plain_entries);
  // The trace itself, not just the peak.
  const std::vector<double>& x = *rig.window->current_trace().x;
  QCOMPARE(x[16], 750.0 * (1.0 + ppm * 1e-6));

  if (reason.isEmpty()) {
    QVERIFY(rig.ppm()->styleSheet().isEmpty());
    QCOMPARE(rig.ppm()->toolTip(), usual_tip);
  } else {
    QVERIFY2(rig.ppm()->styleSheet().contains(QStringLiteral("red")),
             qPrintable(rig.ppm()->styleSheet()));
    QVERIFY2(rig.ppm()->toolTip().contains(reason), qPrintable(rig.ppm()->toolTip()));
    QVERIFY(rig.ppm()->toolTip().contains(QStringLiteral("0 ppm used")));
    // Typing a usable value takes the mark away again.
    rig.set_text("ppm_input", QStringLiteral("1"));
    QVERIFY(rig.ppm()->styleSheet().isEmpty());
    QCOMPARE(rig.ppm()->toolTip(), usual_tip);
  }
}

void ClockTest::windowAndRfAxisUseTheCorrectedFrequencies() {
  Rig rig;
  // Only the corrected 700 Hz maximum, 703.125 Hz + 1000 ppm = 703.828 Hz,
  // lies in this window.
  rig.set_text("center_input", QStringLiteral("703.75"));
  rig.set_text("span_input", QStringLiteral("0.25"));
  CAPTURE(rig);
  rig.window->update_ui();
  QCOMPARE(status_entries(*rig.window), QStringList{});
  rig.set_text("ppm_input", QStringLiteral("1000"));
  const std::optional<double> audio = rig.loudest_at();
  QVERIFY(audio);
  QCOMPARE(status_entries(*rig.window).size(), 1);

  // RF: the corrected audio frequency on the receiver's scale. Centre 2000 Hz
  // on Current 540 kHz: 700 Hz is 541.3 kHz in LSB.
  rig.set_text("center_input", QStringLiteral("2000"));
  rig.set_text("span_input", QStringLiteral("1500"));
  rig.set_rf(QStringLiteral("LSB"));
  const std::optional<double> rf = rig.loudest_at();
  QVERIFY(rf);
  QVERIFY2(std::abs(*rf - (542.0 - *audio / 1000.0)) < 1e-9, qPrintable(QString::number(*rf, 'f', 9)));
}

void ClockTest::calibrateMakesTheStrongestPeakReadTheAnswer_data() {
  QTest::addColumn<QString>("mode");  // empty: audio
  QTest::addColumn<QString>("reads");  // the strongest peak afterwards

  QTest::newRow("audio") << "" << "700.0";
  // Centre 2000 Hz on Current 540 kHz, +/-1500 Hz.
  QTest::newRow("LSB") << "LSB" << "541.3000";
  QTest::newRow("USB") << "USB" << "538.7000";
}

void ClockTest::calibrateMakesTheStrongestPeakReadTheAnswer() {
  QFETCH(QString, mode);
  QFETCH(QString, reads);

  Rig rig;
  CAPTURE(rig);
  rig.window->update_ui();
  const QString measured = status_entries(*rig.window).value(0);
  QVERIFY(measured != QStringLiteral("700.0"));

  // A correction in place already: the dialog still offers the measured audio
  // frequency, and the result does not build on the old value.
  rig.set_text("ppm_input", QStringLiteral("-700"));
  if (!mode.isEmpty()) {
    rig.set_text("center_input", QStringLiteral("2000"));
    rig.set_text("span_input", QStringLiteral("1500"));
    rig.set_rf(mode);
  }
  rig.window->update_ui();
  const std::vector<ModalSeen> seen = rig.calibrate(QStringLiteral(" 700 "));
  QVERIFY2(seen.size() == 1, qPrintable(seen.empty() ? QString() : seen.back().label));
  QVERIFY(seen[0].input && seen[0].modal);
  QCOMPARE(seen[0].title, QStringLiteral("Calibrate"));
  QVERIFY2(seen[0].label.contains(QStringLiteral("strongest peak")), qPrintable(seen[0].label));
  QCOMPARE(seen[0].value, measured);

  QVERIFY2(QRegularExpression(QStringLiteral("^-?\\d+\\.\\d{4}$")).match(rig.ppm()->text()).hasMatch(),
           qPrintable(rig.ppm()->text()));
  QVERIFY(rig.ppm()->styleSheet().isEmpty());
  rig.window->update_ui();
  QCOMPARE(status_entries(*rig.window).value(0), reads);
}

void ClockTest::calibrateSaysWhyItCannot_data() {
  QTest::addColumn<QString>("center");
  QTest::addColumn<std::optional<QString>>("answer");  // nothing: Cancel
  QTest::addColumn<QString>("message");  // a part of it; empty: no message at all

  // No bin at all in 19999 to 20001 Hz.
  QTest::newRow("no peak in view") << "20000" << std::optional<QString>() << "No peak in view";
  QTest::newRow("not a number") << "703" << std::optional<QString>("7OO") << "\"7OO\" is not a frequency";
  QTest::newRow("zero") << "703" << std::optional<QString>("0") << "above 0 Hz";
  // As much as the dialog takes, quoted by its start only.
  QTest::newRow("32767 characters")
      << "703" << std::optional<QString>(QString(32767, QLatin1Char('x')))
      << QStringLiteral("\"%1...\" is not a frequency").arg(QString(40, QLatin1Char('x')));
  QTest::newRow("beyond the limit") << "703" << std::optional<QString>("702") << "beyond ±1000 ppm";
  QTest::newRow("cancelled") << "703" << std::optional<QString>() << "";
}

void ClockTest::calibrateSaysWhyItCannot() {
  QFETCH(QString, center);
  QFETCH(std::optional<QString>, answer);
  QFETCH(QString, message);

  Rig rig;
  rig.set_text("center_input", center);
  rig.set_text("span_input", QStringLiteral("1"));
  CAPTURE(rig);
  rig.set_text("ppm_input", QStringLiteral("12.5"));
  rig.window->update_ui();
  const std::vector<ModalSeen> seen = rig.calibrate(answer);

  const bool no_peak = center == QStringLiteral("20000");
  // Without a peak nothing is asked.
  QCOMPARE(!seen.empty() && seen[0].input, !no_peak);
  const std::size_t boxes = message.isEmpty() ? 0 : 1;
  QCOMPARE(seen.size(), (no_peak ? 0 : 1) + boxes);
  if (boxes) {
    const ModalSeen& box = seen.back();
    QVERIFY(!box.input && box.modal);
    QCOMPARE(box.title, QStringLiteral("Calibrate"));
    QVERIFY2(box.label.contains(message), qPrintable(box.label));
  }
  QCOMPARE(rig.ppm()->text(), QStringLiteral("12.5"));
}

int main(int argc, char** argv) { return quenlit::testing::run_isolated<ClockTest>(argc, argv); }

#include "clock_test.moc"
