// The refresh tick at the largest load: 100 buffered spectra of 2^21 points,
// the whole 0-24 kHz band on a 1200-px plot, 30 peak labels. Measures the tick
// with a new mean, the tick with nothing new, a direct average of the buffer
// for comparison, and the replot that the tick queues. Also times the tick's
// steps one by one through the same core calls, to show where its time goes.

#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QSplitter>
#include <QPushButton>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "analysis/estimator.h"
#include "analysis/noise_fit.h"
#include "dsp/frame_transform.h"
#include "trace/waterfall.h"
#include "analysis/peaks.h"
#include "app/audio_analyzer.h"
#include "capture/allocator.h"
#include "bench_report.h"
#include "bench_window.h"
#include "run/measurement_run.h"
#include "run/tracks_panel.h"
#include "trace/refresh.h"
#include "display/spectrum_view.h"

using quenlit::AudioAnalyzer;

namespace {

using quenlit::bench::Collector;
using quenlit::bench::SilentBackend;
using quenlit::bench::spin_events;
using quenlit::bench::load_average;
using quenlit::bench::load_report;
using quenlit::bench::thread_cpu_ms;
using quenlit::bench::thread_usage;
using quenlit::bench::verdict;

constexpr int kFs = 48000;
constexpr int kLen = 1 << 21;
constexpr unsigned long kBlock = 1024;
constexpr int kAverage = 100;
constexpr int kPeaks = 30;

// The window with a full buffer, built once for all benchmarks.
struct Rig {
  AudioAnalyzer window{std::make_shared<SilentBackend>()};
  std::vector<float> tones;  // 40 sines, one frame long
  std::vector<float> frame;  // tones plus fresh noise, fed as one frame
  std::mt19937 rng{7};

  Rig() {
    window.resize(1220, 900);
    window.show();
    // Let the start-up restart run now (no device: it only empties the
    // buffer), then stop the 50 ms timer: the benchmarks call the tick.
    spin_events(700);
    for (QTimer* t : window.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly)) t->stop();
    window.findChild<QSlider*>("fft_slider")->setValue(21);  // restarts: nothing to open
    window.findChild<QSlider*>("num_peaks_slider")->setValue(kPeaks);
    window.findChild<QSlider*>("avg_slider")->setValue(kAverage);
    window.accumulator().prepare(kLen, kFs);
    window.accumulator().set_average_count(kAverage);

    // 40 tones between 150 Hz and 23 kHz, levels 0.02 to 0.2, over noise at
    // about -127 dB per bin: the 30 loudest peaks are tones, and the noise
    // gives the peak finder its realistic hundreds of thousands of maxima.
    tones.assign(kLen, 0.0f);
    std::vector<double> acc(kLen, 0.0);
    for (int j = 0; j < 40; ++j) {
      const double f = 150.0 + j * 571.3 + 0.37 * j * j;
      const double a = 0.02 + 0.18 * ((j * 7) % 40) / 39.0;
      const double w = 2.0 * std::numbers::pi * f / kFs;
      for (int i = 0; i < kLen; ++i) acc[i] += a * std::sin(w * i);
    }
    for (int i = 0; i < kLen; ++i) tones[i] = static_cast<float>(acc[i]);
    frame.resize(kLen);
    for (int i = 0; i < kAverage; ++i) feed_one();
    set_view("12000", "12000");
  }

  // One more frame through the callback path; returns once its mean is published.
  void feed_one() {
    std::uniform_real_distribution<float> noise(-1.7e-3f, 1.7e-3f);  // sigma ~1e-3
    for (int i = 0; i < kLen; ++i) frame[i] = tones[i] + noise(rng);
    for (int off = 0; off < kLen; off += static_cast<int>(kBlock)) {
      window.accumulator().on_block(frame.data() + off, kBlock);
    }
    window.accumulator().wait_idle();
  }

  // Centre and +/- span, applied by one tick and drawn by the queued replot.
  void set_view(const char* center, const char* span) {
    window.findChild<QLineEdit*>("center_input")->setText(QString::fromLatin1(center));
    window.findChild<QLineEdit*>("span_input")->setText(QString::fromLatin1(span));
    window.update_ui();
    QCoreApplication::processEvents();
  }

  // RF mode, lower sideband, centred so that the window holds the whole band.
  void set_rf(bool on) {
    window.findChild<QLineEdit*>("crf_input")->setText(QStringLiteral("14100"));
    window.findChild<QCheckBox*>("rf_check")->setChecked(on);
    set_view("12000", "12000");
  }

  void set_exact(bool on) { window.findChild<QCheckBox*>("exact_cb")->setChecked(on); }

  std::uint64_t serial() {
    const auto s = window.accumulator().latest();
    return s ? s->serial : 0;
  }
};

Rig* rig = nullptr;

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// ---------------------------------------------------------------------------

// A tick that brings a new mean: between ticks, untimed, one more frame is
// captured and processed, and the queued replot of the previous tick runs.
void BM_TickNewSpectrum(benchmark::State& state) {
  rig->set_rf(state.range(0) != 0);
  rig->set_exact(state.range(1) != 0);
  int fresh = 0;
  std::uint64_t drawn = 0;
  double user_ms = 0.0, sys_ms = 0.0, faults = 0.0;
  bool split = true, counted_faults = true;  // whether the system gives these per thread
  std::vector<double> gui_cpu;
  for (auto _ : state) {
    state.PauseTiming();
    QCoreApplication::processEvents();
    rig->feed_one();
    const std::uint64_t s = rig->serial();
    fresh += s != drawn;
    drawn = s;
    state.ResumeTiming();
    const auto before = thread_usage();
    const std::optional<double> cpu_before = thread_cpu_ms();
    rig->window.update_ui();
    const std::optional<double> cpu_after = thread_cpu_ms();
    const auto after = thread_usage();
    if (cpu_before && cpu_after) gui_cpu.push_back(*cpu_after - *cpu_before);
    split = split && before && after;
    if (!split) continue;
    user_ms += after->user_ms - before->user_ms;
    sys_ms += after->sys_ms - before->sys_ms;
    counted_faults = counted_faults && before->minor_faults && after->minor_faults;
    if (counted_faults) faults += *after->minor_faults - *before->minor_faults;
  }
  // Kernel time in the tick is first-touch page faults of freshly mapped memory.
  // Figures the system does not give are left out, and the summary says so.
  const double ticks = static_cast<double>(state.iterations());
  if (split) {
    state.counters["user_ms"] = user_ms / ticks;
    state.counters["sys_ms"] = sys_ms / ticks;
    if (counted_faults) state.counters["faults"] = faults / ticks;
  }
  // Median: robust to the odd slow tick.
  if (!gui_cpu.empty()) state.counters["gui_cpu_ms"] = median(gui_cpu);
  state.counters["new_means"] = fresh;
  state.counters["buffered"] = static_cast<double>(rig->window.accumulator().buffered());
  state.counters["labels"] = rig->window.plot()->itemCount();
  rig->set_exact(false);
  rig->set_rf(false);
}
BENCHMARK(BM_TickNewSpectrum)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})
    ->ArgNames({"rf", "exact"})->Iterations(12)->Unit(benchmark::kMillisecond);

// What a measurement run adds to a tick that brings a new mean: its 30 listed
// peaks go to the run's file (in the scratch HOME), statistics, plot and line.
// Ticks with a run active alternate, four at a time, with ticks after it ended,
// whose plot and line stay on screen: both kinds see the same layout and the
// same state of the process. The view is the 200 Hz window around a tone,
// still 30 peaks: over the whole band the peak ranking alone varies from 2.5
// to 7 ms from one tick to the next with where its arrays lie in memory, which
// would bury a difference of a tenth of a millisecond.
void BM_TickLogging(benchmark::State& state) {
  auto* log = rig->window.findChild<QPushButton*>("log_btn");
  rig->set_view("5900", "100");
  std::vector<double> with_run, without;
  std::int64_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const bool logging = (i++ / 4) % 2 == 0;
    if (log->isChecked() != logging) log->click();
    QCoreApplication::processEvents();
    rig->feed_one();
    state.ResumeTiming();
    const std::optional<double> before = thread_cpu_ms();
    rig->window.update_ui();
    const std::optional<double> after = thread_cpu_ms();
    if (before && after) (logging ? with_run : without).push_back(*after - *before);
  }
  if (log->isChecked()) log->click();
  rig->set_view("12000", "12000");
  state.counters["labels"] = rig->window.plot()->itemCount();
  if (!with_run.empty() && !without.empty()) {
    state.counters["with_run_ms"] = median(with_run);
    state.counters["without_ms"] = median(without);
  }
}
BENCHMARK(BM_TickLogging)->Iterations(48)->Unit(benchmark::kMillisecond);

// What four tracks (a reference and three unknowns on the loudest tones) add
// to a tick that brings a new mean over the whole band: ticks with the tracks
// pinned alternate, four at a time, with ticks without any, so that both
// kinds see the same state of the process. Wall time and GUI-thread CPU,
// medians of each kind.
void BM_TickTracks(benchmark::State& state) {
  quenlit::TracksPanel& tracks = *rig->window.tracks();
  const auto pin_four = [&] {
    const quenlit::Trace& t = rig->window.current_trace();
    const std::vector<quenlit::Peak> listed = rig->window.listed_peaks();
    for (std::size_t k = 0; k < 4 && k < listed.size(); ++k) {
      tracks.pin(k == 0 ? quenlit::TrackRole::kReference : quenlit::TrackRole::kUnknown, t,
                 listed, listed[k].x, 1.0, false);
    }
  };
  const auto unpin_all = [&] {
    while (!tracks.empty()) tracks.remove(tracks.tracks().tracks().front().name);
  };
  std::vector<double> wall_with, wall_without, cpu_with, cpu_without;
  std::size_t pinned = 0;
  std::int64_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const bool with = (i++ / 4) % 2 == 0;
    if (with && tracks.empty()) pin_four();
    if (!with) unpin_all();
    pinned = std::max(pinned, tracks.tracks().tracks().size());
    QCoreApplication::processEvents();
    rig->feed_one();
    state.ResumeTiming();
    QElapsedTimer wall;
    wall.start();
    const std::optional<double> before = thread_cpu_ms();
    rig->window.update_ui();
    const std::optional<double> after = thread_cpu_ms();
    const double ms = static_cast<double>(wall.nsecsElapsed()) * 1e-6;
    (with ? wall_with : wall_without).push_back(ms);
    if (before && after) (with ? cpu_with : cpu_without).push_back(*after - *before);
  }
  state.counters["tracks"] = static_cast<double>(pinned);
  state.counters["with_ms"] = median(wall_with);
  state.counters["without_ms"] = median(wall_without);
  if (!cpu_with.empty() && !cpu_without.empty()) {
    state.counters["with_cpu_ms"] = median(cpu_with);
    state.counters["without_cpu_ms"] = median(cpu_without);
  }
  unpin_all();
}
BENCHMARK(BM_TickTracks)->Iterations(48)->Unit(benchmark::kMillisecond);

// What the waterfall adds to a tick that brings a new mean, over the whole
// band: ticks with it shown alternate, four at a time, with ticks with it
// hidden, so that both see the same state of the process. The first tick after
// each switch is left out: showing starts the waterfall, whose first row is
// then made on the GUI thread. Counted apart: the waterfall's own replot,
// which the tick queues, and for comparison the spectrum's, whose plot is
// shorter while the waterfall is shown.
void BM_TickWaterfall(benchmark::State& state) {
  auto* box = rig->window.findChild<QCheckBox*>("waterfall_cb");
  QCustomPlot* fall = rig->window.findChild<QCustomPlot*>("waterfall_widget");
  rig->set_view("12000", "12000");
  std::vector<double> with, without, fall_replot, plot_with, plot_without;
  std::size_t rows = 0, columns = 0;
  std::int64_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const bool shown = (i / 4) % 2 == 0;
    const bool first = i % 4 == 0;
    ++i;
    if (box->isChecked() != shown) box->setChecked(shown);
    QCoreApplication::processEvents();
    rig->feed_one();
    state.ResumeTiming();
    const std::optional<double> before = thread_cpu_ms();
    rig->window.update_ui();
    const std::optional<double> after = thread_cpu_ms();
    state.PauseTiming();
    if (!first && before && after) (shown ? with : without).push_back(*after - *before);
    QElapsedTimer replot;
    replot.start();
    rig->window.plot()->replot(QCustomPlot::rpImmediateRefresh);
    (shown ? plot_with : plot_without).push_back(replot.nsecsElapsed() / 1e6);
    if (shown) {
      replot.restart();
      fall->replot(QCustomPlot::rpImmediateRefresh);
      fall_replot.push_back(replot.nsecsElapsed() / 1e6);
      rows = std::max(rows, rig->window.view().waterfall().rows().size());
      columns = rig->window.view().waterfall().rows().columns();
    }
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["columns"] = static_cast<double>(columns);
  if (!with.empty() && !without.empty()) {
    state.counters["with_ms"] = median(with);
    state.counters["without_ms"] = median(without);
    state.counters["added_ms"] = median(with) - median(without);
  }
  if (!fall_replot.empty()) state.counters["fall_replot_ms"] = median(fall_replot);
  if (!plot_with.empty()) state.counters["plot_replot_with_ms"] = median(plot_with);
  if (!plot_without.empty()) state.counters["plot_replot_without_ms"] = median(plot_without);
  box->setChecked(false);
  QCoreApplication::processEvents();
}
BENCHMARK(BM_TickWaterfall)->Iterations(24)->Unit(benchmark::kMillisecond);

quenlit::Trace audio_trace(const std::shared_ptr<const quenlit::DisplaySpectrum>& spectrum);

// The worker's share: the row it makes of each mean (the whole band into the
// waterfall's columns) against the transform of one 2^21-point frame, timed
// alternately in the same loop.
void BM_WorkerWaterfallRow(benchmark::State& state) {
  const auto spectrum = rig->window.accumulator().latest();
  const quenlit::Trace t = audio_trace(spectrum);
  const std::size_t columns = 1105;  // the axis rect of a 1220-px window
  std::vector<float> row(columns);
  quenlit::FrameTransform transform(kLen);
  std::vector<double> magnitudes(transform.bins());
  std::vector<double> row_ms, transform_ms;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    quenlit::reduce_to_columns(*t.x, *t.y, 0.0, 24000.0, columns, row.data());
    row_ms.push_back(clock.nsecsElapsed() / 1e6);
    benchmark::DoNotOptimize(row.data());
    clock.restart();
    transform.magnitude(rig->frame.data(), magnitudes.data());
    transform_ms.push_back(clock.nsecsElapsed() / 1e6);
    benchmark::DoNotOptimize(magnitudes.data());
  }
  state.counters["row_ms"] = median(row_ms);
  state.counters["transform_ms"] = median(transform_ms);
  state.counters["row_share_pct"] = 100.0 * median(row_ms) / median(transform_ms);
}
BENCHMARK(BM_WorkerWaterfallRow)->Iterations(10)->Unit(benchmark::kMillisecond);

// "Freeze" and the tick that draws the reference and the delta line, in RF mode.
void BM_Freeze(benchmark::State& state) {
  rig->set_rf(true);
  auto* freeze = rig->window.findChild<QPushButton*>("freeze_btn");
  for (auto _ : state) {
    state.PauseTiming();
    QCoreApplication::processEvents();
    rig->feed_one();
    rig->window.update_ui();
    QCoreApplication::processEvents();
    state.ResumeTiming();
    freeze->click();
    rig->window.update_ui();
  }
  rig->window.findChild<QPushButton*>("clear_btn")->click();
  rig->set_rf(false);
}
BENCHMARK(BM_Freeze)->Iterations(8)->Unit(benchmark::kMillisecond);

// The event loop as the user meets it: the window's own 50 ms refresh, RF
// mode, a Freeze every two seconds, and a source that delivers 2^21-point
// frames as fast as the worker can take them. A 1 ms timer measures how long
// the loop is away between its turns.
void BM_EventLoopGaps(benchmark::State& state) {
  rig->set_rf(state.range(1) != 0);
  QTimer* refresh = nullptr;
  for (QTimer* t : rig->window.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (t->interval() == 50) refresh = t;
  }
  auto* freeze = rig->window.findChild<QPushButton*>("freeze_btn");
  std::vector<double> gaps;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::thread source([&] {
      std::mt19937 rng(11);
      std::uniform_real_distribution<float> noise(-1.7e-3f, 1.7e-3f);
      std::vector<float> block(kBlock);
      for (std::size_t pos = 0; !stop.load(); pos = (pos + kBlock) % kLen) {
        for (std::size_t i = 0; i < kBlock; ++i) block[i] = rig->tones[pos + i] + noise(rng);
        rig->window.accumulator().on_block(block.data(), kBlock);
      }
    });
    if (refresh) refresh->start(50);
    QTimer freezer;
    QObject::connect(&freezer, &QTimer::timeout, freeze, &QPushButton::click);
    if (state.range(1) != 0) freezer.start(2000);
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      if (last) gaps.push_back((now - last) / 1e6);
      last = now;
    });
    probe.start(1);
    spin_events(static_cast<int>(state.range(0)) * 1000);
    probe.stop();
    freezer.stop();
    if (refresh) refresh->stop();
    stop.store(true);
    source.join();
  }
  std::sort(gaps.begin(), gaps.end());
  const auto at = [&](double q) {
    return gaps.empty() ? 0.0 : gaps[static_cast<std::size_t>(q * double(gaps.size() - 1))];
  };
  state.counters["p50_ms"] = at(0.5);
  state.counters["p99_ms"] = at(0.99);
  state.counters["max_ms"] = gaps.empty() ? 0.0 : gaps.back();
  state.counters["means"] = static_cast<double>(rig->serial());
  state.counters["dropped"] = static_cast<double>(rig->window.accumulator().dropped_frames());
  rig->window.findChild<QPushButton*>("clear_btn")->click();
  rig->set_rf(false);
}
BENCHMARK(BM_EventLoopGaps)->Args({20, 0})->Args({20, 1})->ArgNames({"seconds", "rf_freeze"})
    ->Iterations(1)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The same with the waterfall shown under the plot.
void BM_EventLoopGapsWaterfall(benchmark::State& state) {
  auto* box = rig->window.findChild<QCheckBox*>("waterfall_cb");
  box->setChecked(true);
  BM_EventLoopGaps(state);
  box->setChecked(false);
}
BENCHMARK(BM_EventLoopGapsWaterfall)->Args({20, 0})->Args({20, 1})
    ->ArgNames({"seconds", "rf_freeze"})->Iterations(1)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One input device at 48 kHz whose streams deliver noise in 1024-sample blocks
// at the pace of a real sound card, from a thread of their own.
class PacedBackend : public quenlit::AudioBackend {
 public:
  std::atomic<int> opened{0};

  std::vector<quenlit::DeviceInfo> devices() override { return {info()}; }
  quenlit::DeviceInfo device(int) override { return info(); }
  std::unique_ptr<quenlit::AudioStream> open_input(int, int rate, unsigned long frames,
                                                   quenlit::BlockCallback callback,
                                                   void* user) override {
    opened.fetch_add(1);
    return std::make_unique<Stream>(rate, frames, callback, user);
  }

 private:
  static quenlit::DeviceInfo info() { return {0, "Paced", 1, double(kFs)}; }

  class Stream : public quenlit::AudioStream {
   public:
    Stream(int rate, unsigned long frames, quenlit::BlockCallback cb, void* user)
        : rate_(rate), frames_(frames), cb_(cb), user_(user) {}
    ~Stream() override { stop(); }
    void start() override {
      running_ = true;
      thread_ = std::thread([this] {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
        std::vector<float> block(frames_);
        const auto period = std::chrono::nanoseconds(1'000'000'000LL * frames_ / rate_);
        auto due = std::chrono::steady_clock::now();
        while (running_.load()) {
          due += period;
          std::this_thread::sleep_until(due);
          for (float& v : block) v = noise(rng);
          cb_(block.data(), frames_, user_);
        }
      });
    }
    void stop() override {
      running_ = false;
      if (thread_.joinable()) thread_.join();
    }
    void close() override { stop(); }

   private:
    int rate_;
    unsigned long frames_;
    quenlit::BlockCallback cb_;
    void* user_;
    std::atomic<bool> running_{false};
    std::thread thread_;
  };
};

// The frame length changed 100 times 20 ms apart, as a quick drag back and
// forth over the whole range does, on a window of its own that captures a
// paced device and refreshes every 50 ms. A 1 ms timer measures how long the
// event loop is away between its turns, during the changes and for a second
// after the last one.
void BM_FrameLengthChanges(benchmark::State& state) {
  constexpr int kChanges = 100;
  auto backend = std::make_shared<PacedBackend>();
  AudioAnalyzer window(backend);
  window.resize(1220, 900);
  window.show();
  auto* slider = window.findChild<QSlider*>("fft_slider");
  // The start-up restart opens the device after 500 ms.
  for (int i = 0; i < 100 && backend->opened.load() == 0; ++i) spin_events(50);
  spin_events(200);
  std::vector<double> gaps;
  int restarts = 0;
  for (auto _ : state) {
    const int opened_before = backend->opened.load();
    int value = slider->value(), step = 1, changes = 0;
    QTimer mover;
    mover.setTimerType(Qt::PreciseTimer);
    QObject::connect(&mover, &QTimer::timeout, [&] {
      if (changes == kChanges) {
        mover.stop();
        return;
      }
      if (value + step > slider->maximum() || value + step < slider->minimum()) step = -step;
      value += step;
      slider->setValue(value);
      ++changes;
    });
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      if (last) gaps.push_back((now - last) / 1e6);
      last = now;
    });
    probe.start(1);
    mover.start(20);
    spin_events(kChanges * 20 + 1000);
    // A slow machine may not have made every change yet.
    while (changes < kChanges) spin_events(20);
    spin_events(500);
    probe.stop();
    restarts += backend->opened.load() - opened_before;
  }
  std::sort(gaps.begin(), gaps.end());
  const auto at = [&](double q) {
    return gaps.empty() ? 0.0 : gaps[static_cast<std::size_t>(q * double(gaps.size() - 1))];
  };
  state.counters["p50_ms"] = at(0.5);
  state.counters["p99_ms"] = at(0.99);
  state.counters["max_ms"] = gaps.empty() ? 0.0 : gaps.back();
  state.counters["restarts"] = restarts;
  state.counters["final_len"] = window.fft_len();
  window.stop_stream();
}
BENCHMARK(BM_FrameLengthChanges)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Ticks with nothing new.
void BM_TickIdle(benchmark::State& state) {
  rig->set_view("12000", "12000");
  rig->window.update_ui();
  for (auto _ : state) rig->window.update_ui();
  state.counters["labels"] = rig->window.plot()->itemCount();
}
BENCHMARK(BM_TickIdle)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// The mean of the buffer computed directly: sum 100 spectra, then dB.
void BM_DirectAverage(benchmark::State& state) {
  const std::vector<std::vector<double>> spectra = rig->window.accumulator().spectra();
  const std::size_t bins = spectra.front().size();
  std::vector<double> sum(bins), db(bins);
  for (auto _ : state) {
    std::fill(sum.begin(), sum.end(), 0.0);
    for (const auto& s : spectra) {
      const double* m = s.data();
      for (std::size_t k = 0; k < bins; ++k) sum[k] += m[k];
    }
    const double inv = 1.0 / static_cast<double>(spectra.size());
    for (std::size_t k = 0; k < bins; ++k) db[k] = 20.0 * std::log10(sum[k] * inv + 1e-12);
    benchmark::DoNotOptimize(db.data());
    benchmark::ClobberMemory();
  }
  state.counters["spectra"] = static_cast<double>(spectra.size());
}
BENCHMARK(BM_DirectAverage)->Iterations(5)->Unit(benchmark::kMillisecond);

// The replot the tick queues, run at once: whole band and a 200 Hz window.
void BM_Replot(benchmark::State& state) {
  const bool full = state.range(0) == 0;
  if (full) {
    rig->set_view("12000", "12000");
  } else {
    rig->set_view("5900", "100");  // 200 Hz around one of the tones
  }
  QCustomPlot* plot = rig->window.plot();
  for (auto _ : state) plot->replot(QCustomPlot::rpImmediateRefresh);
  state.counters["plot_px"] = plot->axisRect()->width();
  state.counters["widget_px"] = plot->width();
  state.counters["labels"] = plot->itemCount();
  state.SetLabel(full ? "0-24 kHz" : "200 Hz");
  rig->set_view("12000", "12000");
}
BENCHMARK(BM_Replot)->Arg(0)->Arg(1)->ArgName("narrow")->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

// ---------------------------------------------------------------------------
// The tick's steps for a new mean, timed alone through the same calls, on the
// latest published spectrum.

// The trace on an unchanged audio axis (the tick caches the axis per rate and length).
quenlit::Trace audio_trace(const std::shared_ptr<const quenlit::DisplaySpectrum>& spectrum) {
  auto axis = std::make_shared<const std::vector<double>>(
      quenlit::bin_frequencies(spectrum->fs, spectrum->fft_len));
  return quenlit::build_trace(spectrum, axis, quenlit::kAudioHz, false);
}

void BM_Step_BuildTrace(benchmark::State& state) {
  const auto spectrum = rig->window.accumulator().latest();
  const quenlit::Trace axis_owner = audio_trace(spectrum);
  for (auto _ : state) {
    quenlit::Trace t = quenlit::build_trace(spectrum, axis_owner.x, quenlit::kAudioHz, false);
    benchmark::DoNotOptimize(t.y->data());
  }
}
BENCHMARK(BM_Step_BuildTrace)->Unit(benchmark::kMillisecond)->MinTime(0.3);

void BM_Step_PlotPoints(benchmark::State& state) {
  const auto spectrum = rig->window.accumulator().latest();
  const quenlit::Trace t = audio_trace(spectrum);
  // What the worker builds for each new mean, and the GUI thread for a new axis.
  for (auto _ : state) {
    const auto points = quenlit::make_points(*t.x, *t.y);
    benchmark::DoNotOptimize(points.data());
  }
}
BENCHMARK(BM_Step_PlotPoints)->Unit(benchmark::kMillisecond)->MinTime(0.3);

void BM_Step_FindPeaks(benchmark::State& state) {
  const auto spectrum = rig->window.accumulator().latest();
  const quenlit::Trace t = audio_trace(spectrum);
  std::size_t found = 0;
  std::vector<quenlit::Peak> peaks;
  // The tick refines the maxima that the worker found with the mean.
  for (auto _ : state) {
    quenlit::refine_peaks(t.x->data(), t.y->data(), *t.maxima, 0.0, 24000.0, peaks);
    found = peaks.size();
    benchmark::DoNotOptimize(peaks.data());
  }
  state.counters["maxima"] = static_cast<double>(found);
}
BENCHMARK(BM_Step_FindPeaks)->Unit(benchmark::kMillisecond)->MinTime(0.3);

// The selection of the loudest among all local maxima in view, as the tick does it.
void BM_Step_LoudestPeaks(benchmark::State& state) {
  const auto spectrum = rig->window.accumulator().latest();
  const quenlit::Trace t = audio_trace(spectrum);
  for (auto _ : state) {
    const auto loudest =
        quenlit::loudest_in_window(t.x->data(), t.y->data(), *t.maxima, 0.0, 24000.0, kPeaks);
    benchmark::DoNotOptimize(loudest.loudest.data());
  }
  state.counters["maxima"] = static_cast<double>(t.maxima->size());
}
BENCHMARK(BM_Step_LoudestPeaks)->Unit(benchmark::kMillisecond)->MinTime(0.3);

// The same selection with the exact estimator ("Exact" on).
void BM_Step_LoudestPeaksExact(benchmark::State& state) {
  const auto spectrum = rig->window.accumulator().latest();
  const quenlit::Trace t = audio_trace(spectrum);
  for (auto _ : state) {
    const auto loudest = quenlit::loudest_in_window_exact(t.x->data(), t.y->data(), *t.maxima, 0.0,
                                                          24000.0, kPeaks, kLen);
    benchmark::DoNotOptimize(loudest.loudest.data());
  }
  state.counters["maxima"] = static_cast<double>(t.maxima->size());
}
BENCHMARK(BM_Step_LoudestPeaksExact)->Unit(benchmark::kMillisecond)->MinTime(0.3);

// What Exact adds to those 30 peaks after the one-tone reading: the
// neighbour fit, the noise fit and the uncertainties. The tick with Exact on
// (BM_TickNewSpectrum, exact:1) includes it; without it, it is the tick
// Exact had before these fits.
void BM_Step_ExactFits(benchmark::State& state) {
  const auto spectrum = rig->window.accumulator().latest();
  const quenlit::Trace t = audio_trace(spectrum);
  const std::vector<quenlit::Peak> listed =
      quenlit::loudest_in_window_exact(t.x->data(), t.y->data(), *t.maxima, 0.0, 24000.0, kPeaks, kLen)
          .loudest;
  int moved = 0;
  for (auto _ : state) {
    std::vector<quenlit::Peak> peaks = listed;
    quenlit::refine_listed_exact(quenlit::mean_trace(t), peaks);
    benchmark::DoNotOptimize(peaks.data());
    moved = 0;
    for (const quenlit::Peak& p : peaks) {
      moved += std::none_of(listed.begin(), listed.end(), [&](const quenlit::Peak& q) { return q.x == p.x; });
    }
  }
  state.counters["peaks"] = static_cast<double>(listed.size());
  state.counters["refitted"] = moved;
}
BENCHMARK(BM_Step_ExactFits)->Unit(benchmark::kMillisecond)->MinTime(0.3);

void BM_Step_AutoY(benchmark::State& state) {
  const auto spectrum = rig->window.accumulator().latest();
  const quenlit::Trace t = audio_trace(spectrum);
  for (auto _ : state) {
    const auto r = quenlit::auto_y_range(t.x->data(), t.y->data(), t.x->size(), 0.0, 24000.0);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Step_AutoY)->Unit(benchmark::kMillisecond)->MinTime(0.3);

// A measurement run on its own window, fed the peaks a tick lists on the latest
// spectrum (30 at 2^21), `prefill` times before the benchmark starts: by then
// its plot holds its full number of points.
struct RunRig {
  QWidget host;
  quenlit::MeasurementRun run{&host};
  quenlit::ViewTexts drawn;
  quenlit::RunSettings settings;

  explicit RunRig(int prefill) {
    host.resize(1200, 160);
    run.plot()->setGeometry(0, 0, 1200, 160);
    host.show();
    quenlit::SpectrumView view(&host, [](std::shared_ptr<const void>) {});
    quenlit::ViewInputs in;
    in.spectrum = rig->window.accumulator().latest();
    in.window = quenlit::Window{0.0, 24000.0};
    in.peak_count = kPeaks;
    drawn = view.draw(in);
    settings.program = "Quenlit 1.0";
    settings.device = "bench";
    settings.fs = kFs;
    settings.fft_len = kLen;
    settings.avg = kAverage;
    settings.estimator = "parabola";
    run.start(quenlit::default_run_folder(), settings, 0);
    for (int i = 0; i < prefill; ++i) record();
  }
  ~RunRig() { run.stop(); }
  bool record() {
    ++drawn.serial;
    return run.record(drawn, settings);
  }
};

// What a run adds to a tick with a new mean: MeasurementRun::record, which
// writes the rows, adds the reading to the statistics and sets the run's
// plot and line (its replot is queued, measured below). Called back to back,
// with warm caches: in the tick it finds them full of the peak search's data,
// and BM_TickLogging gives what it adds there.
void BM_Step_RunRecord(benchmark::State& state) {
  RunRig r(2000);
  bool ok = true;
  for (auto _ : state) ok = r.record() && ok;
  state.counters["rows"] = static_cast<double>(r.drawn.listed.texts.size());
  state.counters["plot_points"] = r.run.plot()->graph(0)->dataCount();
  state.counters["ok"] = ok;
}
BENCHMARK(BM_Step_RunRecord)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

// The run's plot redrawn with its full number of points, as the event loop
// does after a tick that recorded.
void BM_TrackReplot(benchmark::State& state) {
  RunRig r(2000);
  for (auto _ : state) r.run.plot()->replot(QCustomPlot::rpImmediateRefresh);
  state.counters["plot_points"] = r.run.plot()->graph(0)->dataCount();
}
BENCHMARK(BM_TrackReplot)->Unit(benchmark::kMillisecond)->MinTime(0.3);

// ---------------------------------------------------------------------------


void print_summary(const Collector& c, const std::optional<std::string>& load_before) {
  std::printf("\n=== Summary (medians of the repetitions; %s) ===\n",
              load_report(load_before).c_str());
  const auto* tick = c.find("BM_TickNewSpectrum/rf:0/exact:0");
  const auto* idle = c.find("BM_TickIdle");
  const auto* direct = c.find("BM_DirectAverage");
  // Verdicts on wall time, and on the GUI thread's CPU time, which time lost
  // to other processes on a shared machine does not inflate.
  if (const auto* rf = c.find("BM_TickNewSpectrum/rf:1/exact:0")) {
    std::printf("tick with a new mean in RF mode (LSB, whole band): %.2f ms (CPU %.2f ms); target <= 20 ms: %s\n",
                rf->real * 1e3, rf->cpu * 1e3, verdict(rf->real <= 20e-3));
  }
  for (const char* name : {"BM_TickNewSpectrum/rf:0/exact:1", "BM_TickNewSpectrum/rf:1/exact:1"}) {
    if (const auto* ex = c.find(name)) {
      std::printf("tick with a new mean, Exact on, %s: %.2f ms (CPU %.2f ms); target <= 20 ms: %s\n",
                  std::string(name).find("rf:1") != std::string::npos ? "RF mode (LSB)" : "audio",
                  ex->real * 1e3, ex->cpu * 1e3, verdict(ex->real <= 20e-3));
    }
  }
  if (const auto* f = c.find("BM_Freeze")) {
    std::printf("Freeze and the tick that draws the reference (RF mode): %.2f ms (no target)\n",
                f->real * 1e3);
  }
  if (const auto* g = c.find("BM_EventLoopGaps/seconds:20/rf_freeze:0")) {
    std::printf("event loop, unpaced 2^21 source, audio mode: gaps p50 %.1f ms, p99 %.1f ms, max %.1f ms (no target)\n",
                g->counter("p50_ms"), g->counter("p99_ms"), g->counter("max_ms"));
  }
  if (const auto* g = c.find("BM_EventLoopGaps/seconds:20/rf_freeze:1")) {
    std::printf(
        "event loop, unpaced 2^21 source, RF mode, Freeze every 2 s: gaps p50 %.1f ms, p99 %.1f "
        "ms, max %.1f ms over %.0f means; targets p99 <= 60 ms: %s, max <= 250 ms: %s\n",
        g->counter("p50_ms"), g->counter("p99_ms"), g->counter("max_ms"), g->counter("means"),
        verdict(g->counter("p99_ms") <= 60.0), verdict(g->counter("max_ms") <= 250.0));
  }
  for (const bool rf : {false, true}) {
    const std::string name =
        std::string("BM_EventLoopGapsWaterfall/seconds:20/rf_freeze:") + (rf ? "1" : "0");
    if (const auto* g = c.find(name)) {
      std::printf(
          "event loop, unpaced 2^21 source, %s, waterfall shown: gaps p50 %.1f ms, "
          "p99 %.1f ms, max %.1f ms over %.0f means; targets p99 <= 60 ms: %s, max <= 250 ms: "
          "%s\n",
          rf ? "RF mode, Freeze every 2 s" : "audio mode", g->counter("p50_ms"), g->counter("p99_ms"), g->counter("max_ms"), g->counter("means"),
          verdict(g->counter("p99_ms") <= 60.0), verdict(g->counter("max_ms") <= 250.0));
    }
  }
  if (const auto* g = c.find("BM_FrameLengthChanges")) {
    std::printf(
        "event loop, 100 frame-length changes 20 ms apart on a paced device: gaps p50 %.1f ms, "
        "p99 %.1f ms, max %.1f ms, %.0f restarts; target p99 <= 60 ms: %s\n",
        g->counter("p50_ms"), g->counter("p99_ms"), g->counter("max_ms"), g->counter("restarts"),
        verdict(g->counter("p99_ms") <= 60.0));
  }
  if (tick) {
    const auto has = [&](const char* k) { return tick->counters.count(k) != 0; };
    char split[160] = "user and kernel time per thread not available on this platform";
    if (has("user_ms")) {
      char faults[64] = "page faults per thread not available on this platform";
      if (has("faults")) std::snprintf(faults, sizeof faults, "%.0f page faults", tick->counter("faults"));
      std::snprintf(split, sizeof split, "user %.2f, kernel %.2f with %s", tick->counter("user_ms"),
                    tick->counter("sys_ms"), faults);
    }
    std::printf(
        "tick with a new mean (100 x 2^21, full band, 30 peaks): %.2f ms (CPU %.2f ms: %s); "
        "target <= 20 ms: %s (on CPU time: %s)\n",
        tick->real * 1e3, tick->cpu * 1e3, split, verdict(tick->real <= 20e-3),
        verdict(tick->cpu <= 20e-3));
  }
  if (tick && direct) {
    const double ratio = direct->real / tick->real;
    const double cpu_ratio = direct->cpu / tick->cpu;
    std::printf(
        "direct average of the 100 spectra: %.1f ms (CPU %.1f ms); tick is %.1fx faster (on CPU "
        "time %.1fx); target >= 20x: %s (on CPU time: %s)\n",
        direct->real * 1e3, direct->cpu * 1e3, ratio, cpu_ratio, verdict(ratio >= 20.0),
        verdict(cpu_ratio >= 20.0));
  }
  if (idle) {
    std::printf("tick with nothing new: %.3f ms (CPU %.3f ms); target <= 2 ms: %s\n",
                idle->real * 1e3, idle->cpu * 1e3, verdict(idle->real <= 2e-3));
  }
  if (const auto* r = c.find("BM_Replot/narrow:0")) {
    std::printf(
        "replot, whole band (plot widget %.0f px, axis rect %.0f px): %.2f ms (queued after a "
        "tick; no target)\n",
        r->counter("widget_px"),
        r->counter("plot_px"), r->real * 1e3);
  }
  if (const auto* r = c.find("BM_Replot/narrow:1")) {
    std::printf("replot, 200 Hz window: %.2f ms (queued after a tick; no target)\n",
                r->real * 1e3);
  }
  if (const auto* logged = c.find("BM_TickLogging")) {
    if (!logged->counters.count("with_run_ms")) {
      std::printf("what a measurement run adds to a tick: not available on this platform (no "
                  "per-thread CPU clock)\n");
    } else {
      // GUI-thread CPU: what other processes take from the core does not count.
      const double with = logged->counter("with_run_ms"), without = logged->counter("without_ms");
      std::printf(
          "tick with a new mean, 200 Hz window, GUI-thread CPU (medians of 24 interleaved "
          "ticks each): %.3f ms with a run active, %.3f ms after it ended; the run adds %+.3f "
          "ms; target <= 0.2 ms: %s\n",
          with, without, with - without, verdict(with - without <= 0.2));
    }
  }
  if (const auto* t = c.find("BM_TickTracks")) {
    const double with = t->counter("with_ms"), without = t->counter("without_ms");
    std::printf(
        "tick with a new mean, whole band, %.0f tracks pinned against none (medians of 24 "
        "interleaved ticks each): %.3f ms against %.3f ms, the tracks add %+.3f ms; target <= "
        "0.5 ms: %s\n",
        t->counter("tracks"), with, without, with - without, verdict(with - without <= 0.5));
    if (t->counters.count("with_cpu_ms")) {
      const double cw = t->counter("with_cpu_ms"), cwo = t->counter("without_cpu_ms");
      std::printf("  the same on GUI-thread CPU: %.3f ms against %.3f ms, %+.3f ms: %s\n", cw,
                  cwo, cw - cwo, verdict(cw - cwo <= 0.5));
    }
  }
  if (const auto* fall = c.find("BM_TickWaterfall"); fall && fall->counters.count("with_ms")) {
    const double with = fall->counter("with_ms"), without = fall->counter("without_ms");
    std::printf(
        "tick with a new mean, whole band, GUI-thread CPU (medians of interleaved ticks): %.3f "
        "ms with the waterfall shown (%.0f columns), %.3f ms hidden; it adds %+.3f ms; target "
        "<= 1 ms: %s. Replots queued by the tick: the waterfall's %.2f ms; the spectrum's %.2f "
        "ms beside it, %.2f ms alone\n",
        with, fall->counter("columns"), without, with - without, verdict(with - without <= 1.0),
        fall->counter("fall_replot_ms"), fall->counter("plot_replot_with_ms"),
        fall->counter("plot_replot_without_ms"));
  }
  if (const auto* row = c.find("BM_WorkerWaterfallRow")) {
    const double share = row->counter("row_share_pct");
    std::printf(
        "capture worker, per mean: the waterfall row %.2f ms against the transform's %.2f ms, "
        "%.1f %%; target <= 10 %%: %s\n",
        row->counter("row_ms"), row->counter("transform_ms"), share, verdict(share <= 10.0));
  }
  if (const auto* record = c.find("BM_Step_RunRecord")) {
    std::printf(
        "measurement run, record of one spectrum alone (%.0f rows, plot of %.0f points), warm "
        "caches: %.3f ms (no target)\n",
        record->counter("rows"), record->counter("plot_points"), record->real * 1e3);
  }
  if (const auto* r = c.find("BM_TrackReplot")) {
    std::printf("run plot replot (%.0f points): %.2f ms (queued after a tick; no target)\n",
                r->counter("plot_points"), r->real * 1e3);
  }
  std::printf("tick steps for a new mean:");
  for (const char* step :
       {"BuildTrace", "PlotPoints", "FindPeaks", "LoudestPeaks", "LoudestPeaksExact", "AutoY"}) {
    if (const auto* r = c.find(std::string("BM_Step_") + step)) {
      std::printf(" %s %.2f ms;", step, r->real * 1e3);
    }
  }
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  quenlit::keep_large_blocks_mapped();  // as the program does
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Settings go to a scratch folder: the benchmark neither reads nor writes
  // the user's own.
  QTemporaryDir scratch;
  if (!scratch.isValid()) return 1;
  const QByteArray scratch_path = QFile::encodeName(scratch.path());
  qputenv("HOME", scratch_path);
  qputenv("XDG_CONFIG_HOME", scratch_path + "/config");
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, scratch.path() + "/config");

  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::fprintf(stderr, "Filling the buffer: %d frames of %d points...\n", kAverage, kLen);
  rig = new Rig;
  const auto load_before = load_average();
  Collector reporter(quenlit::bench::console_options());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  print_summary(reporter, load_before);
  delete rig;
  return 0;
}
