/*
 * Test signals are built as sums of sines, and the window is driven through its own widgets, found
 * by object name. open_window() creates the window, picks the virtual device in its box, notes
 * that device's rate and then moves the FFT slider, in that order. set_text() needs the window, so
 * it comes after open_window().
 */
#include "support/e2e_fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <cmath>
#include <numbers>
#include <qcustomplot.h>

#include "support/gui_helpers.h"

namespace quenlit::testing {

std::vector<float> tone_samples(std::span<const Tone> tones, int length) {
  std::vector<float> samples(static_cast<std::size_t>(length));
  for (int n = 0; n < length; ++n) {
    double v = 0.0;
    for (const Tone& t : tones) {
      v += t.amplitude * std::sin(2.0 * std::numbers::pi * t.cycles * n / length + t.phase);
    }
    samples[static_cast<std::size_t>(n)] = static_cast<float>(v);
  }
  return samples;
}

std::vector<float> tone_period(int cycles, double amplitude, int length) {
  return tone_samples({Tone{static_cast<double>(cycles), amplitude}}, length);
}

double on_bin_level_db(double amplitude, int n) {
  // For amplitude 1 and n = 1024 this is 20 log10(1023 / 4096), about -12.05 dB.
  return 20.0 * std::log10(amplitude * (n - 1) / (4.0 * n));
}

std::optional<DeviceInfo> choose_device(QWidget& window, const std::string& name) {
  auto* box = control<QComboBox>(window, "device_box");
  const int item =
      box->findText(QString::fromStdString(name), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (item < 0) return std::nullopt;
  // Looked up before the index changes, so a query that throws leaves the window's choice as it
  // was.
  const DeviceInfo info = PortAudioBackend().device(box->itemData(item).toInt());
  box->setCurrentIndex(item);
  return info;
}

std::vector<QCPItemText*> peak_labels(const QCustomPlot& plot) {
  std::vector<QCPItemText*> labels;
  for (int i = 0; i < plot.itemCount(); ++i) {
    if (auto* t = qobject_cast<QCPItemText*>(plot.item(i))) labels.push_back(t);
  }
  return labels;
}

void EndToEndTest::open_window(int fft_exponent) {
  // A failing check returns from this function, so the steps below can rely on the ones above.
  QVERIFY2(portaudio_ok_, "Pa_Initialize failed");
  window_ = std::make_unique<AudioAnalyzer>();
  const std::optional<DeviceInfo> device = choose_device(*window_, capture_.device_name());
  QVERIFY2(device.has_value(), "the virtual device is not in the device list");
  fs_ = device->default_sample_rate;
  control<QSlider>(*window_, "fft_slider")->setValue(fft_exponent);
  QCOMPARE(window_->fft_len(), 1 << fft_exponent);
}

void EndToEndTest::set_text(const char* name, const QString& text) {
  control<QLineEdit>(*window_, name)->setText(text);
}

}  // namespace quenlit::testing
