// The window capturing through the real PortAudio from a virtual ALSA device
// that plays a known tone: device list, stream start, spectra, and restarts.

#include <QLabel>
#include <QSlider>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "support/e2e_fixture.h"
#include "support/gui_helpers.h"

using quenlit::AudioAnalyzer;
using quenlit::testing::control;
using quenlit::testing::kFrame;
using quenlit::testing::kSettleMs;

namespace {

// A sine exactly on bin kToneBin of a 1024-point frame, so one period of the
// source is one block and every frame of every length holds whole cycles.
constexpr int kToneBin = 100;
constexpr double kAmplitude = 0.5;

// Index of the largest value.
std::size_t argmax(const std::vector<double>& v) {
  return static_cast<std::size_t>(std::max_element(v.begin(), v.end()) - v.begin());
}

}  // namespace

class CaptureTest : public quenlit::testing::EndToEndTest {
  Q_OBJECT

 public:
  using EndToEndTest::EndToEndTest;

 private slots:
  void initTestCase() {
    QVERIFY2(portaudio_ok_, "Pa_Initialize failed");
    window_ = std::make_unique<AudioAnalyzer>();
    fft_slider_ = control<QSlider>(*window_, "fft_slider");
    peak_label_ = control<QLabel>(*window_, "peak_label");
  }

  void cleanupTestCase() { window_.reset(); }

  // Listed under its PortAudio name, with the PortAudio index as item data;
  // selecting it and a 1024-point frame opens a stream at the device's rate.
  void opensTheVirtualDevice() {
    const std::optional<quenlit::DeviceInfo> info =
        quenlit::testing::choose_device(*window_, capture_.device_name());
    QVERIFY2(info.has_value(), "the virtual device is not in the device list");
    QCOMPARE(info->name, capture_.device_name());
    QVERIFY(info->max_input_channels > 0);

    fft_slider_->setValue(10);
    QCOMPARE(window_->fft_len(), 1024);

    QTRY_VERIFY_WITH_TIMEOUT(window_->accumulator().buffered() > 0, kSettleMs);
    QVERIFY(window_->has_stream());
    QVERIFY2(!peak_label_->text().contains(QStringLiteral("Stream Error")),
             qPrintable(peak_label_->text()));
    // The rate PortAudio reports for the device (whole Hz).
    QCOMPARE(window_->fs(), static_cast<int>(info->default_sample_rate));
  }

  // Every buffered spectrum has N/2+1 bins and peaks at the tone's bin, with
  // the Hann window's two neighbours at half the peak.
  void toneLandsOnItsBin() {
    QTRY_VERIFY_WITH_TIMEOUT(window_->accumulator().buffered() >= 3, kSettleMs);
    const std::vector<std::vector<double>> spectra = window_->accumulator().spectra();
    QVERIFY(!spectra.empty());
    for (const std::vector<double>& m : spectra) {
      QCOMPARE(m.size(), std::size_t{513});
      QCOMPARE(argmax(m), std::size_t{kToneBin});
      // |X[k]|/N of a windowed sine on a bin is a quarter of its amplitude.
      QVERIFY2(std::abs(m[kToneBin] - kAmplitude / 4) < 0.01 * kAmplitude / 4,
               qPrintable(QString::number(m[kToneBin])));
      for (int side : {kToneBin - 1, kToneBin + 1}) {
        const double ratio = m[side] / m[kToneBin];
        QVERIFY2(ratio > 0.45 && ratio < 0.55, qPrintable(QString::number(ratio)));
      }
    }
  }

  // After each change of the frame length, nothing of the previous length is
  // buffered, averaged or drawn, and the tone moves to its bin of the new length.
  void restartKeepsOneFrameLength() {
    for (const int exponent : {12, 10, 12, 11}) {
      const int n = 1 << exponent;
      const std::size_t bins = static_cast<std::size_t>(n / 2 + 1);
      fft_slider_->setValue(exponent);  // restarts now, or once the slider is still
      QCOMPARE(window_->fft_len(), n);

      bool other_length = false;
      auto settled = [&] {
        for (const std::vector<double>& m : window_->accumulator().spectra()) {
          other_length = other_length || m.size() != bins;
        }
        if (const auto mean = window_->accumulator().latest()) {
          other_length = other_length || mean->fft_len != n || mean->db.size() != bins;
        }
        const quenlit::Trace& trace = window_->current_trace();
        return window_->accumulator().buffered() >= 3 && trace.x && trace.x->size() == bins;
      };
      QTRY_VERIFY_WITH_TIMEOUT(settled(), kSettleMs);
      QVERIFY2(!other_length, qPrintable(QStringLiteral("a spectrum not of %1 bins").arg(bins)));

      const std::size_t tone_bin = static_cast<std::size_t>(kToneBin) * n / kFrame;
      for (const std::vector<double>& m : window_->accumulator().spectra()) {
        QCOMPARE(m.size(), bins);
        QCOMPARE(argmax(m), tone_bin);
      }
    }
  }

 private:
  QSlider* fft_slider_ = nullptr;
  QLabel* peak_label_ = nullptr;
};

int main(int argc, char** argv) {
  return quenlit::testing::run_end_to_end<CaptureTest>(
      argc, argv, quenlit::testing::tone_period(kToneBin, kAmplitude));
}

#include "e2e_capture_test.moc"
