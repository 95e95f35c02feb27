// Writes a PNG of the window measuring three known tones near 1 kHz, captured
// through the real PortAudio from a virtual ALSA device, offscreen, with the
// "Exact" box on when --exact is given, and with a measurement run of twenty
// spectra on screen when --log is given, and with the waterfall shown when
// --waterfall is given. The pictures of the README and the
// manual are made with it (scripts/screenshot.sh), so they can be remade after
// any change to the window.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <qcustomplot.h>
#include <vector>

#include "app/audio_analyzer.h"
#include "app/track_menu.h"
#include "capture/portaudio_backend.h"
#include "support/test_screen.h"
#include "support/virtual_capture.h"

namespace {

// PortAudio reports the virtual device at this rate.
constexpr double kRate = 44100.0;
// 100 times 2048 samples; every tone has a whole number of cycles in it, so the
// endlessly repeated period has no seams.
constexpr int kPeriod = 100 * 2048;

// Now and then the virtual device hands over a stretch of samples from 2048
// samples earlier (it reads its pipe through ALSA's file plugin, whose ring
// holds two blocks). Tones within a hundredth of a cycle of a whole number of
// cycles per 2048 samples pass such a stretch with next to no phase jump, and
// still lie between the bins of the frame length used here.
struct Tone {
  int cycles;  // per period
  double amplitude;
  double hz() const { return cycles * kRate / kPeriod; }
};
constexpr Tone kTones[] = {{4499, 0.1}, {4601, 0.4}, {4702, 0.03}};

std::vector<float> period_samples() {
  std::vector<float> samples(kPeriod);
  std::uint32_t noise = 12345;
  for (int n = 0; n < kPeriod; ++n) {
    double v = 0.0;
    for (const Tone& t : kTones) {
      v += t.amplitude * std::sin(2.0 * std::numbers::pi * t.cycles * n / kPeriod);
    }
    // A faint white floor, as a real input has.
    noise = noise * 1664525u + 1013904223u;
    v += 1e-2 * (static_cast<double>(noise) / 4294967296.0 - 0.5);
    samples[n] = static_cast<float>(v);
  }
  return samples;
}

template <class T>
T* control(const QWidget& window, const char* name) {
  T* c = window.findChild<T*>(QString::fromLatin1(name));
  if (!c) std::fprintf(stderr, "screenshot: no control %s\n", name);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  bool exact_on = false, log_on = false, waterfall_on = false, tracks_on = false,
       usage = argc < 2;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--exact") == 0) {
      exact_on = true;
    } else if (std::strcmp(argv[i], "--log") == 0) {
      log_on = true;
    } else if (std::strcmp(argv[i], "--tracks") == 0) {
      tracks_on = true;
    } else if (std::strcmp(argv[i], "--waterfall") == 0) {
      waterfall_on = true;
    } else {
      usage = true;
    }
  }
  if (usage) {
    std::fprintf(stderr, "usage: %s OUTPUT.png [--exact] [--log] [--waterfall] [--tracks]\n", argv[0]);
    return 2;
  }
  // Before PortAudio and Qt: they read the ALSA configuration and the settings
  // location once. The device also gives the run a throw-away HOME.
  quenlit::testing::VirtualCapture capture(period_samples());
  quenlit::PortAudioSystem portaudio;
  if (!portaudio.ok()) {
    std::fprintf(stderr, "screenshot: PortAudio did not start\n");
    return 1;
  }
  // A desktop-sized screen, so that the window takes its starting size.
  QTemporaryDir screen_folder;
  if (!screen_folder.isValid()) return 1;
  quenlit::testing::use_test_screen(screen_folder.path());
  QApplication app(argc, argv);

  quenlit::AudioAnalyzer window;
  window.resize(window.minimumSize());
  window.show();

  auto* device_box = control<QComboBox>(window, "device_box");
  auto* fft_slider = control<QSlider>(window, "fft_slider");
  auto* center = control<QLineEdit>(window, "center_input");
  auto* span = control<QLineEdit>(window, "span_input");
  auto* peaks = control<QSlider>(window, "num_peaks_slider");
  auto* avg = control<QSlider>(window, "avg_slider");
  auto* auto_y = control<QCheckBox>(window, "auto_y_cb");
  auto* exact = control<QCheckBox>(window, "exact_cb");
  auto* buffered = control<QLabel>(window, "active_avg_label");
  auto* status = control<QLabel>(window, "peak_label");
  if (!device_box || !fft_slider || !center || !span || !peaks || !avg || !auto_y || !exact ||
      !buffered || !status)
    return 1;

  const int item = device_box->findText(QString::fromStdString(capture.device_name()),
                                        Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (item < 0) {
    std::fprintf(stderr, "screenshot: the virtual device is not listed\n");
    return 1;
  }
  device_box->setCurrentIndex(item);
  fft_slider->setValue(18);
  center->setText(QStringLiteral("990"));
  span->setText(QStringLiteral("25"));
  peaks->setValue(3);
  avg->setValue(10);
  auto_y->setChecked(true);
  exact->setChecked(exact_on);
  if (waterfall_on) {
    auto* waterfall = control<QCheckBox>(window, "waterfall_cb");
    if (!waterfall) return 1;
    waterfall->setChecked(true);
  }

  // A full averaging buffer and all three tones in the status line.
  const QString full = QStringLiteral("(Buf: %1)").arg(avg->value());
  const bool ready = QTest::qWaitFor(
      [&] { return buffered->text() == full && status->text().count(QLatin1Char('|')) == 2; },
      60000);
  if (!ready) {
    std::fprintf(stderr, "screenshot: no full measurement within a minute (buffer %s, status %s)\n",
                 qPrintable(buffered->text()), qPrintable(status->text()));
    return 1;
  }
  if (tracks_on) {
    // The lowest tone as the reference, the highest as an unknown.
    const std::vector<quenlit::Peak>& listed = window.view().listed().peaks;
    if (listed.size() < 2) return 1;
    const auto [low, high] = std::minmax_element(
        listed.begin(), listed.end(),
        [](const quenlit::Peak& a, const quenlit::Peak& b) { return a.x < b.x; });
    const auto pixel = [&](double x) {
      return static_cast<int>(std::lround(window.plot()->xAxis->coordToPixel(x)));
    };
    if (!window.track_menu()->pin_at(quenlit::TrackRole::kReference, pixel(low->x)) ||
        !window.track_menu()->pin_at(quenlit::TrackRole::kUnknown, pixel(high->x))) {
      std::fprintf(stderr, "screenshot: the tones could not be pinned\n");
      return 1;
    }
  }
  if (waterfall_on) {
    // Rows enough to show the tones' lines and a few time marks.
    auto* widget = control<QCustomPlot>(window, "waterfall_widget");
    if (!widget) return 1;
    const std::uint64_t from = window.view().drawn_serial();
    if (!QTest::qWaitFor([&] { return window.view().drawn_serial() >= from + 120; }, 120000)) {
      std::fprintf(stderr, "screenshot: fewer than 120 new spectra within two minutes\n");
      return 1;
    }
  }
  if (log_on) {
    // A run long enough for its plot and figures to mean something.
    auto* log = control<QPushButton>(window, "log_btn");
    auto* track = control<QLabel>(window, "track_label");
    if (!log || !track) return 1;
    log->click();
    const bool logged = QTest::qWaitFor(
        [&] { return track->text().startsWith(QStringLiteral("Track: n=20 ")); }, 120000);
    if (!logged) {
      std::fprintf(stderr, "screenshot: the run did not reach 20 spectra (%s)\n",
                   qPrintable(track->text()));
      return 1;
    }
  }
  // The plot of that tick is drawn on the next pass of the event loop.
  QSignalSpy replotted(window.plot(), &QCustomPlot::afterReplot);
  replotted.wait(2000);

  const QPixmap picture = window.grab();
  if (!picture.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "screenshot: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("screenshot: %s\n  tones (Hz):", argv[1]);
  for (const Tone& t : kTones) std::printf(" %.4f", t.hz());
  std::printf("\n  %s\n", qPrintable(status->text()));
  // The levels and uncertainties, as the status line's tooltip gives them.
  std::printf("  %s\n", qPrintable(status->toolTip().section(QStringLiteral("\n\n"), -1)));
  window.stop_stream();
  return 0;
}
