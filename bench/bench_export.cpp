// "Export trace" of the largest trace, 2^21 points (1,048,577 rows): what it
// costs the GUI thread, and how long the event loop is away while it runs.
// BM_ExportOnGuiThread writes the whole file where it is asked, as the menu
// once did; BM_ExportStart is what the menu does now, the GUI thread's share
// of an export whose file is written on a thread of its own.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "app/audio_analyzer.h"
#include "app/plot_menu.h"
#include "bench_report.h"
#include "bench_window.h"
#include "capture/allocator.h"

using quenlit::AudioAnalyzer;
using quenlit::PlotMenu;

namespace {

using quenlit::bench::Collector;
using quenlit::bench::SilentBackend;
using quenlit::bench::spin_events;
using quenlit::bench::load_average;
using quenlit::bench::load_report;

constexpr int kFs = 48000;
constexpr int kLen = 1 << 21;
constexpr unsigned long kBlock = 1024;
// The window with one 2^21 mean of tones over noise on screen, and a frozen
// copy of it: an export of four columns, about 80 MB.
struct Rig {
  AudioAnalyzer window{std::make_shared<SilentBackend>()};
  QTemporaryDir folder;

  Rig() {
    spin_events(700);  // the start-up restart: no device, nothing opened
    for (QTimer* t : window.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly)) t->stop();
    window.findChild<QSlider*>("fft_slider")->setValue(21);
    window.findChild<QSlider*>("avg_slider")->setValue(1);
    window.accumulator().prepare(kLen, kFs);
    window.accumulator().set_average_count(1);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-1.7e-3f, 1.7e-3f);
    std::vector<float> frame(kLen);
    for (int i = 0; i < kLen; ++i) {
      frame[i] = static_cast<float>(0.2 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / kFs)) +
                 noise(rng);
    }
    for (int off = 0; off < kLen; off += static_cast<int>(kBlock)) {
      window.accumulator().on_block(frame.data() + off, kBlock);
    }
    window.accumulator().wait_idle();
    window.update_ui();
    window.take_snapshot();
    window.update_ui();
  }

  QString path() const { return folder.filePath(QStringLiteral("trace.csv")); }

  // Until the export under way reports; false if it failed.
  bool wait_export() {
    bool ok = false;
    QEventLoop loop;
    QObject::connect(window.plot_menu(), &PlotMenu::trace_exported, &loop,
                     [&](const QString&, const QString& why) {
                       ok = why.isEmpty();
                       loop.quit();
                     });
    if (window.plot_menu()->exports_under_way() > 0) loop.exec();
    return ok;
  }
};

Rig* rig = nullptr;

void BM_ExportOnGuiThread(benchmark::State& state) {
  for (auto _ : state) {
    if (const auto written = rig->window.plot_menu()->write_trace(rig->path()); !written) {
      state.SkipWithError(written.error().toStdString().c_str());
      break;
    }
  }
}
BENCHMARK(BM_ExportOnGuiThread)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Timed: the GUI thread's part. Untimed: the wait for the writer, with the
// longest gap between turns of the event loop meanwhile (a 1 ms timer).
void BM_ExportStart(benchmark::State& state) {
  double longest_gap_ms = 0.0, written_ms = 0.0;
  for (auto _ : state) {
    QElapsedTimer whole;
    whole.start();
    if (const auto begun = rig->window.plot_menu()->start_trace_export(rig->path()); !begun) {
      state.SkipWithError(begun.error().toStdString().c_str());
      break;
    }
    state.PauseTiming();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      if (last) longest_gap_ms = std::max(longest_gap_ms, (now - last) / 1e6);
      last = now;
    });
    probe.start(1);
    if (!rig->wait_export()) state.SkipWithError("the export failed");
    probe.stop();
    written_ms = std::max(written_ms, whole.nsecsElapsed() / 1e6);
    state.ResumeTiming();
  }
  state.counters["max_gap_ms"] = longest_gap_ms;
  state.counters["written_ms"] = written_ms;
}
BENCHMARK(BM_ExportStart)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void print_summary(const Collector& c, const std::optional<std::string>& load_before) {
  std::printf("\n=== Summary (medians of the repetitions; %s) ===\n",
              load_report(load_before).c_str());
  if (const auto* r = c.find("BM_ExportOnGuiThread")) {
    std::printf("export of a 2^21 trace written on the GUI thread: %.1f ms (before; no target)\n",
                r->real * 1e3);
  }
  if (const auto* r = c.find("BM_ExportStart")) {
    std::printf(
        "export of a 2^21 trace, GUI thread's part: %.2f ms, longest event loop gap while "
        "written %.1f ms, file whole after %.0f ms (no target)\n",
        r->real * 1e3, r->counter("max_gap_ms"), r->counter("written_ms"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  quenlit::keep_large_blocks_mapped();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir scratch;
  if (!scratch.isValid()) return 1;
  const QByteArray scratch_path = QFile::encodeName(scratch.path());
  qputenv("HOME", scratch_path);
  qputenv("XDG_CONFIG_HOME", scratch_path + "/config");
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, scratch.path() + "/config");

  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  rig = new Rig;
  const auto load_before = load_average();
  Collector reporter(quenlit::bench::console_options());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  print_summary(reporter, load_before);
  delete rig;
  return 0;
}
