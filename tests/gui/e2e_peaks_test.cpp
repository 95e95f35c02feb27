// The peak readout of the window capturing through the real PortAudio: two
// tones between bins, measured by the program and predicted here from the
// same float samples by an independent computation (direct DFT, no FFTW).

#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <qcustomplot.h>
#include <string>
#include <vector>

#include "support/e2e_fixture.h"

using quenlit::testing::kFrame;
using quenlit::testing::kSettleMs;
using quenlit::testing::Tone;

namespace {

// The source repeats one frame of 1024 samples, so with 1024-point frames
// every frame holds exactly these samples and every spectrum is the same.
// Both tones lie between bins; the louder tone is the higher one, so level
// order is not frequency order.
constexpr Tone kTones[] = {{60.3, 0.25, 0.3}, {75.7, 0.5, 1.1}};

std::vector<float> frame_samples() { return quenlit::testing::tone_samples(kTones); }

struct Predicted {
  std::string text;
  double x = 0.0;      // Hz
  double level = 0.0;  // dB
};

struct Prediction {
  std::vector<Predicted> shown;  // loudest first
  double next_level = -1e300;    // the loudest peak not shown
  int decimals = 0;
};

// What the readout must show for these samples at rate fs: symmetric Hann
// window, DFT magnitude over N in dB, strict local maxima whose bin lies in
// [lo, hi], parabola through the dB levels, stable ranking by level.
Prediction predict(const std::vector<float>& frame, double fs, double lo, double hi, int shown) {
  const int n = static_cast<int>(frame.size());
  const int m = n / 2 + 1;
  std::vector<double> windowed(n);
  for (int j = 0; j < n; ++j) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * j / (n - 1));
    windowed[j] = static_cast<double>(frame[j]) * w;
  }
  std::vector<double> x(m), db(m);
  for (int k = 0; k < m; ++k) {
    double re = 0.0, im = 0.0;
    for (int j = 0; j < n; ++j) {
      // Reduce k*j first so that the angle keeps full precision.
      const double angle = 2.0 * std::numbers::pi * static_cast<double>((k * j) % n) / n;
      re += windowed[j] * std::cos(angle);
      im -= windowed[j] * std::sin(angle);
    }
    db[k] = 20.0 * std::log10(std::hypot(re, im) / n + 1e-12);
    x[k] = k * fs / n;
  }

  std::vector<Predicted> peaks;
  for (int i = 1; i + 1 < m; ++i) {
    if (x[i] < lo || x[i] > hi || !(db[i] > db[i - 1] && db[i] > db[i + 1])) continue;
    const double a = db[i - 1], b = db[i], g = db[i + 1];
    const double p = 0.5 * (a - g) / (a - 2.0 * b + g);
    peaks.push_back({{}, x[i] + p * (x[i] - x[i - 1]), b - 0.25 * (a - g) * p});
  }
  std::stable_sort(peaks.begin(), peaks.end(),
                   [](const Predicted& l, const Predicted& r) { return l.level > r.level; });

  Prediction out;
  out.decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(fs / n))) + 2);
  if (peaks.size() > static_cast<std::size_t>(shown)) {
    out.next_level = peaks[shown].level;
    peaks.resize(shown);
  }
  for (Predicted& p : peaks) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", out.decimals, p.x);
    p.text = buf;
  }
  out.shown = std::move(peaks);
  return out;
}

}  // namespace

class PeaksTest : public quenlit::testing::EndToEndTest {
  Q_OBJECT

 public:
  using EndToEndTest::EndToEndTest;

 private slots:
  void initTestCase() {
    OPEN_WINDOW();
    peaks_slider_ = window_->findChild<QSlider*>(QStringLiteral("num_peaks_slider"));
    center_ = window_->findChild<QLineEdit*>(QStringLiteral("center_input"));
    span_ = window_->findChild<QLineEdit*>(QStringLiteral("span_input"));
    peak_label_ = window_->findChild<QLabel*>(QStringLiteral("peak_label"));
    QVERIFY(peaks_slider_ && center_ && span_ && peak_label_);
  }

  void cleanupTestCase() { window_.reset(); }

  void readoutMatchesIndependentPrediction_data() {
    QTest::addColumn<int>("shown");
    QTest::addColumn<double>("center");  // Hz, audio mode
    QTest::addColumn<double>("span");
    // Bins 53 to 81 at 44.1 kHz: both tones, and no other local maximum.
    QTest::newRow("both tones, louder first") << 2 << 2900.0 << 600.0;
    // The cut comes after the ranking: the higher tone is the louder one.
    QTest::newRow("one peak shown") << 1 << 2900.0 << 600.0;
    // Only peaks whose bin is in the window count, however loud the others.
    QTest::newRow("window without the louder tone") << 10 << 2600.0 << 300.0;
  }

  void readoutMatchesIndependentPrediction() {
    QFETCH(int, shown);
    QFETCH(double, center);
    QFETCH(double, span);
    peaks_slider_->setValue(shown);
    center_->clear();
    QTest::keyClicks(center_, QString::number(center));
    span_->clear();
    QTest::keyClicks(span_, QString::number(span));

    const Prediction expected =
        predict(frame_samples(), fs_, center - span, center + span, shown);
    // The prediction must be robust to the last bits of a different FFT: the
    // order and the cut-off clear, and no text within a hair of a rounding
    // boundary.
    QVERIFY(!expected.shown.empty());
    QStringList texts;
    for (std::size_t i = 0; i < expected.shown.size(); ++i) {
      const Predicted& p = expected.shown[i];
      const double below = i + 1 < expected.shown.size() ? expected.shown[i + 1].level
                                                         : expected.next_level;
      QVERIFY(p.level - below > 1.0);
      const double scaled = p.x * std::pow(10.0, expected.decimals);
      QVERIFY2(std::abs(scaled - std::floor(scaled) - 0.5) > 0.01,
               "a predicted peak lies near a rounding boundary: choose other tones");
      texts << QString::fromStdString(p.text);
    }
    const QString line = QStringLiteral("PEAKS (by Amp): ") + texts.join(QStringLiteral(" | "));

    QTRY_COMPARE_WITH_TIMEOUT(peak_label_->text(), line, kSettleMs);
    QCOMPARE(window_->fs(), static_cast<int>(fs_));
    QCOMPARE(window_->fft_len(), kFrame);

    // One label per peak on the plot: its text, at the refined position, 2 dB
    // above the refined level.
    const std::vector<QCPItemText*> labels = quenlit::testing::peak_labels(*window_->plot());
    QCOMPARE(labels.size(), expected.shown.size());
    for (const Predicted& p : expected.shown) {
      const auto it = std::find_if(labels.begin(), labels.end(), [&](QCPItemText* t) {
        return t->text() == QString::fromStdString(p.text);
      });
      QVERIFY2(it != labels.end(), p.text.c_str());
      const QPointF at = (*it)->position->coords();
      const QString where = QStringLiteral("label %1 at (%2, %3), predicted (%4, %5)")
                                .arg(QString::fromStdString(p.text))
                                .arg(at.x(), 0, 'f', 9)
                                .arg(at.y(), 0, 'f', 9)
                                .arg(p.x, 0, 'f', 9)
                                .arg(p.level + 2.0, 0, 'f', 9);
      QVERIFY2(std::abs(at.x() - p.x) < 1e-6, qPrintable(where));
      QVERIFY2(std::abs(at.y() - (p.level + 2.0)) < 1e-6, qPrintable(where));
    }
  }

 private:
  QSlider* peaks_slider_ = nullptr;
  QLineEdit* center_ = nullptr;
  QLineEdit* span_ = nullptr;
  QLabel* peak_label_ = nullptr;
};

int main(int argc, char** argv) {
  return quenlit::testing::run_end_to_end<PeaksTest>(argc, argv, frame_samples());
}

#include "e2e_peaks_test.moc"
