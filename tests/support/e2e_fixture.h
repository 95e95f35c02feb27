#pragma once

// What the end-to-end tests share: the window capturing through the real
// PortAudio from the virtual ALSA device (support/virtual_capture.h), which
// plays samples made here from a table of tones.

#include <QApplication>
#include <QObject>
#include <QString>
#include <QTest>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/audio_analyzer.h"
#include "capture/audio_backend.h"
#include "capture/portaudio_backend.h"
#include "support/virtual_capture.h"

class QCPItemText;
class QCustomPlot;
class QWidget;

namespace quenlit::testing {

// The length of the period the device plays and of the frames the tests
// measure with. ALSA reads the device in blocks of this length, so every block,
// and every frame of this length, holds exactly the same samples.
inline constexpr int kFrame = 1024;

// How long the window may take to show what the device plays: a stream start,
// a full buffer, a refresh of the status line.
inline constexpr int kSettleMs = 10000;

// A sine with `cycles` periods in one period of the source; a fractional count
// puts it between bins.
struct Tone {
  double cycles;
  double amplitude;
  double phase = 0.0;  // radians, at the first sample
};

// One period of the sum of `tones`, `length` samples long, for the device to
// play round and round.
std::vector<float> tone_samples(std::span<const Tone> tones, int length = kFrame);
inline std::vector<float> tone_samples(std::initializer_list<Tone> tones, int length = kFrame) {
  return tone_samples(std::span<const Tone>(tones.begin(), tones.size()), length);
}

// `cycles` whole periods of a sine in `length` samples: a steady tone on bin
// `cycles` of a `length`-point frame.
std::vector<float> tone_period(int cycles, double amplitude, int length = kFrame);

// The level in dB that a sine of `amplitude` reads centred on a bin of an
// n-point frame: |X[k]|/N under the symmetric Hann window is (N-1)/(4N) of it.
double on_bin_level_db(double amplitude, int n = kFrame);

// Chooses the device `name` in the window's device box, which restarts the
// stream on it; the device as PortAudio reports it, or nothing when the box
// does not list it.
std::optional<DeviceInfo> choose_device(QWidget& window, const std::string& name);

// The text items on the plot, the peak labels, in the plot's order.
std::vector<QCPItemText*> peak_labels(const QCustomPlot& plot);

// Base of an end-to-end Qt Test object: the device, whether PortAudio started,
// and the window once open_window() has built it.
class EndToEndTest : public QObject {
 public:
  EndToEndTest(VirtualCapture& capture, bool portaudio_ok)
      : capture_(capture), portaudio_ok_(portaudio_ok) {}

 protected:
  // Builds the window capturing from the virtual device in frames of
  // 2^fft_exponent points; fs_ is then the device's rate as PortAudio reports
  // it. It checks as it goes: call it through OPEN_WINDOW.
  void open_window(int fft_exponent = 10);

  // Sets the text of the window's line edit `name`.
  void set_text(const char* name, const QString& text);

  VirtualCapture& capture_;
  const bool portaudio_ok_;
  std::unique_ptr<AudioAnalyzer> window_;
  double fs_ = 0.0;  // the device's rate as PortAudio reports it
};

// Runs the Qt Test object `Test`, built from the device and whether PortAudio
// started, with the virtual device playing `period`; offscreen unless
// QT_QPA_PLATFORM says otherwise.
template <class Test>
int run_end_to_end(int argc, char** argv, std::vector<float> period,
                   bool with_silent_device = false) {
  // The device and its temporary HOME come first: PortAudio reads the ALSA
  // configuration once, at initialisation, and Qt the settings and documents
  // locations.
  VirtualCapture capture(std::move(period), with_silent_device);
  PortAudioSystem portaudio;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Test test(capture, portaudio.ok());
  return QTest::qExec(&test, argc, argv);
}

}  // namespace quenlit::testing

// Opens the window of an EndToEndTest, and ends the test function when that failed.
#define OPEN_WINDOW(...)                    \
  do {                                      \
    open_window(__VA_ARGS__);               \
    if (QTest::currentTestFailed()) return; \
  } while (false)
