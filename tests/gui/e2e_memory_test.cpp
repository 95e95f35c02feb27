// The window at 2^21 points and Avg 100 through the real PortAudio, with the
// address space limited to 300 MB above what it uses before buffering: it runs
// out of memory part way, keeps measuring over what it holds, says so, and
// closes with its settings saved.

#include <sys/resource.h>

#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QSlider>
#include <QtTest>
#include <fstream>
#include <memory>
#include <string>

#include "support/e2e_fixture.h"

using quenlit::AudioAnalyzer;

namespace {

// The process's address space in bytes, from /proc/self/status.
long long address_space() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    long long kb = 0;
    if (std::sscanf(line.c_str(), "VmSize: %lld kB", &kb) == 1) return kb * 1024;
  }
  return 0;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // their shadow memory needs terabytes of address space
#else
constexpr bool kSanitized = false;
#endif

}  // namespace

class MemoryTest : public quenlit::testing::EndToEndTest {
  Q_OBJECT

 public:
  using EndToEndTest::EndToEndTest;

 private slots:
  void keepsMeasuringWhenMemoryRunsOut() {
    if (kSanitized) QSKIP("address space limits and sanitizers do not mix");
    QVERIFY2(portaudio_ok_, "Pa_Initialize failed");
    auto window = std::make_unique<AudioAnalyzer>();
    auto* buf = window->findChild<QLabel*>(QStringLiteral("active_avg_label"));
    auto* status = window->findChild<QLabel*>(QStringLiteral("peak_label"));
    window->findChild<QSlider*>(QStringLiteral("avg_slider"))->setValue(100);
    window->findChild<QSlider*>(QStringLiteral("fft_slider"))->setValue(21);
    QVERIFY2(quenlit::testing::choose_device(*window, capture_.device_name()).has_value(),
             "the virtual device is not in the device list");
    QVERIFY(window->has_stream());
    QTRY_VERIFY_WITH_TIMEOUT(window->accumulator().buffered() >= 1, 30000);

    const rlimit limit{static_cast<rlim_t>(address_space() + 300'000'000LL),
                       static_cast<rlim_t>(RLIM_INFINITY)};
    QCOMPARE(setrlimit(RLIMIT_AS, &limit), 0);
    QTRY_VERIFY_WITH_TIMEOUT(buf->text().endsWith(QStringLiteral(", memory full)")), 120000);
    const std::size_t held = window->accumulator().buffered();
    QVERIFY2(held > 5 && held < 100, qPrintable(buf->text()));

    // Measuring goes on over the spectra held: new frames keep coming and
    // the status line lists the tone.
    const auto shown = window->accumulator().latest();
    QVERIFY(shown);
    QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(QStringLiteral("PEAKS (by Amp): ")), 5000);
    QCOMPARE(window->accumulator().buffered(), held);

    window->show();
    window->close();
    window->stop_stream();
    window.reset();
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &unlimited);
    QSettings saved(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quenlit"),
                    QString());
    QCOMPARE(saved.value(QStringLiteral("fft_val")).toInt(), 21);
    QCOMPARE(saved.value(QStringLiteral("avg_val")).toInt(), 100);
  }
};

int main(int argc, char** argv) {
  return quenlit::testing::run_end_to_end<MemoryTest>(argc, argv,
                                                     quenlit::testing::tone_period(100, 0.5));
}

#include "e2e_memory_test.moc"
