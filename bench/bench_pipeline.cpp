// Capture pipeline costs: the per-frame work of the worker beside a bare FFT,
// the audio callback per block, and the memory held by 100 buffered spectra.
// Targets are printed as one summary line each after the runs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench_report.h"
#if defined(_WIN32)
#include <psapi.h>
#endif
#include "capture/allocator.h"
#include "capture/averager.h"
#include "dsp/frame_transform.h"
#include "capture/spectrum_accumulator.h"

using quenlit::FrameTransform;
using quenlit::SpectrumAccumulator;

namespace {

using quenlit::bench::Collector;
using quenlit::bench::load_average;
using quenlit::bench::load_report;
using quenlit::bench::verdict;

constexpr int kFs = 48000;
constexpr unsigned long kBlock = 1024;
constexpr int kMinLog2 = 10;
constexpr int kMaxLog2 = 21;

// A few sines over a little noise: a realistic input, and no denormals or NaN
// in the FFTW buffers to distort the timings.
std::vector<float> test_signal(std::size_t n, unsigned seed = 1) {
  std::vector<float> s(n);
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, 1e-3f);
  const double f[] = {440.0, 1234.5, 5000.25, 11111.0, 17000.75};
  for (std::size_t i = 0; i < n; ++i) {
    double v = 0.0;
    for (double fk : f) v += 0.1 * std::sin(2.0 * std::numbers::pi * fk * i / kFs);
    s[i] = static_cast<float>(v) + noise(rng);
  }
  return s;
}

// One frame handed to the accumulator in callback-sized blocks.
void feed_frame(SpectrumAccumulator& acc, const float* frame, std::size_t n) {
  for (std::size_t off = 0; off < n; off += kBlock) acc.on_block(frame + off, kBlock);
}

// Resident and peak resident set size in bytes: Linux's VmRSS and VmHWM,
// Windows' working set and its peak. Nothing elsewhere.
struct Rss {
  std::int64_t now = 0;
  std::int64_t peak = 0;
};
std::optional<Rss> read_rss() {
#if defined(__linux__)
  Rss r;
  std::ifstream in("/proc/self/status");
  std::string line;
  int found = 0;
  while (std::getline(in, line)) {
    long long kb = 0;
    if (std::sscanf(line.c_str(), "VmRSS: %lld kB", &kb) == 1) r.now = kb * 1024, ++found;
    if (std::sscanf(line.c_str(), "VmHWM: %lld kB", &kb) == 1) r.peak = kb * 1024, ++found;
  }
  if (found != 2) return std::nullopt;
  return r;
#elif defined(_WIN32)
  PROCESS_MEMORY_COUNTERS pmc{};
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc)) return std::nullopt;
  return Rss{static_cast<std::int64_t>(pmc.WorkingSetSize),
             static_cast<std::int64_t>(pmc.PeakWorkingSetSize)};
#else
  return std::nullopt;
#endif
}

// ---------------------------------------------------------------------------
// Memory: 100 spectra of 2^21 points buffered with "Avg:" at 100. Registered
// first, so that no earlier benchmark's freed memory sits in the base figure.

void BM_Memory100x2p21(benchmark::State& state) {
  const int n = 1 << kMaxLog2;
  const std::size_t bins = n / 2 + 1;
  const std::vector<float> frame = test_signal(n);  // input, counted in the base
  if (!read_rss()) state.SkipWithError("resident set size not available on this platform");
  for (auto _ : state) {
    state.PauseTiming();
    auto acc = std::make_unique<SpectrumAccumulator>();
    const Rss base = *read_rss();
    state.ResumeTiming();

    acc->prepare(n, kFs);
    acc->set_average_count(100);
    state.PauseTiming();
    const Rss prepared = *read_rss();
    state.ResumeTiming();
    for (int i = 0; i < 100; ++i) {
      feed_frame(*acc, frame.data(), frame.size());
      acc->wait_idle();
      if (i == 0) {
        state.PauseTiming();
        state.counters["rss_first_MB"] = read_rss()->now / 1e6;
        state.ResumeTiming();
      }
    }

    state.PauseTiming();
    const Rss after = *read_rss();
    const double spectra = 100.0 * static_cast<double>(bins) * sizeof(double);
    // Ten more frames: the steady state, where each new spectrum trims the oldest.
    for (int i = 0; i < 10; ++i) {
      feed_frame(*acc, frame.data(), frame.size());
      acc->wait_idle();
    }
    const Rss steady = *read_rss();
    state.counters["buffered"] = static_cast<double>(acc->buffered());
    state.counters["dropped"] = static_cast<double>(acc->dropped_frames());
    state.counters["rss_base_MB"] = base.now / 1e6;
    state.counters["rss_prepared_MB"] = prepared.now / 1e6;
    state.counters["rss_after_MB"] = after.now / 1e6;
    state.counters["spectra_MB"] = spectra / 1e6;
    state.counters["overhead_MB"] = (after.now - base.now - spectra) / 1e6;
    state.counters["rss_steady_MB"] = steady.now / 1e6;
    state.counters["rss_peak_MB"] = steady.peak / 1e6;
    acc.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Memory100x2p21)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---------------------------------------------------------------------------
// The worker's share of one frame with a full buffer, through the very
// function it runs: window + FFT + magnitude in the transform's own buffer, the
// finiteness check, the running sum gaining the new spectrum and losing the
// oldest, and the copy into the oldest spectrum's storage. BM_AccumulatorFrame
// measures the whole pipeline end to end.
void BM_Pipeline(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  FrameTransform t(n);
  const std::vector<float> frame = test_signal(n);
  constexpr std::size_t kCount = 4;
  quenlit::Averager averager;
  averager.resize(t.bins());
  for (std::size_t i = 0; i < kCount; ++i) quenlit::average_frame(t, averager, frame.data(), kCount);
  for (auto _ : state) {
    benchmark::DoNotOptimize(quenlit::average_frame(t, averager, frame.data(), kCount));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

// The same plan executed alone on a windowed frame.
void BM_BareFFT(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  FrameTransform t(n);
  const std::vector<float> frame = test_signal(n);
  std::vector<double> out(t.bins());
  t.magnitude(frame.data(), out.data());  // fills the input buffer
  for (auto _ : state) {
    t.execute_only();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

// Registered in pairs per length (see main), so that a change in the machine's
// load during the run hits both sides of a ratio alike.
void register_pipeline_pairs() {
  const auto min_of = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  for (int lg = kMinLog2; lg <= kMaxLog2; ++lg) {
    for (auto [name, fn] : {std::pair{"BM_Pipeline", &BM_Pipeline},
                            std::pair{"BM_BareFFT", &BM_BareFFT}}) {
      benchmark::RegisterBenchmark(name, fn)
          ->Arg(1 << lg)
          ->Unit(benchmark::kMicrosecond)
          ->MinTime(0.3)
          ->ComputeStatistics("min", min_of);
    }
  }
}

// ---------------------------------------------------------------------------
// The real accumulator end to end, per frame: blocks in through on_block, the
// worker's window + FFT + magnitude, running sum, trim against Avg 10, and the
// publication of the mean in dB (a log10 per bin). Wall time until wait_idle.

void BM_AccumulatorFrame(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  SpectrumAccumulator acc;
  acc.prepare(n, kFs);
  acc.set_average_count(10);
  const std::vector<float> frame = test_signal(static_cast<std::size_t>(n));
  for (int i = 0; i < 10; ++i) {  // a full buffer: every frame also trims one
    feed_frame(acc, frame.data(), frame.size());
    acc.wait_idle();
  }
  for (auto _ : state) {
    feed_frame(acc, frame.data(), frame.size());
    acc.wait_idle();
  }
  state.counters["dropped"] = static_cast<double>(acc.dropped_frames());
  state.SetLabel("incl. dB publication");
}
// CPU time here is the whole process's: the feeding thread and the worker.
BENCHMARK(BM_AccumulatorFrame)->Arg(1 << 14)->Arg(1 << 18)->Arg(1 << 21)
    ->Unit(benchmark::kMicrosecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(0.3);

// The same with Avg 100 and the frames keeping the complex bins around 30
// watched bins (Exact's listed peaks) against keeping none: each frame's 30
// windows, and each mean's copy of all its frames' windows.
void BM_AccumulatorFrameKeepingBins(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  SpectrumAccumulator acc;
  acc.prepare(n, kFs);
  acc.set_average_count(100);
  std::vector<std::uint32_t> watch;
  for (std::int64_t j = 0; j < state.range(1); ++j) watch.push_back(static_cast<std::uint32_t>(10 + j * (n / 2 - 20) / 30));
  acc.set_watch(watch);
  const std::vector<float> frame = test_signal(static_cast<std::size_t>(n));
  for (int i = 0; i < 100; ++i) {
    feed_frame(acc, frame.data(), frame.size());
    acc.wait_idle();
  }
  for (auto _ : state) {
    feed_frame(acc, frame.data(), frame.size());
    acc.wait_idle();
  }
  state.counters["windows"] = static_cast<double>(acc.latest()->bins.centres.size());
}
BENCHMARK(BM_AccumulatorFrameKeepingBins)->ArgNames({"n", "watched"})
    ->ArgsProduct({{1 << 10, 1 << 14}, {0, 30}})
    ->Unit(benchmark::kMicrosecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(0.3);

// Where the rest of the end-to-end frame goes: the publication alone, as the
// worker does it (a fresh level vector, the mean clamped at 0, 20*log10 per
// bin).
void BM_PublishDb(benchmark::State& state) {
  const auto bins = static_cast<std::size_t>(state.range(0)) / 2 + 1;
  quenlit::Averager averager;
  averager.resize(bins);
  std::vector<double> spectrum(bins);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(1e-9, 1.0);
  for (int i = 0; i < 10; ++i) {
    for (double& m : spectrum) m = u(rng);
    averager.add(spectrum.data(), 10);
  }
  for (auto _ : state) {
    // Into a fresh vector, as each published mean is.
    auto db = std::make_shared<std::vector<double>>(bins);
    averager.mean_db(db->data());
    benchmark::DoNotOptimize(db->data());
  }
}
BENCHMARK(BM_PublishDb)->Arg(1 << 14)->Arg(1 << 18)->Arg(1 << 21)
    ->Unit(benchmark::kMicrosecond)->MinTime(0.3);

// The feed of one frame in 1024-frame blocks with the worker idle (frames
// completed but not yet processed are left for the worker afterwards).
void BM_FeedFrame(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  SpectrumAccumulator acc;
  acc.prepare(n, kFs);
  const std::vector<float> frame = test_signal(static_cast<std::size_t>(n));
  for (auto _ : state) {
    feed_frame(acc, frame.data(), frame.size());
    state.PauseTiming();
    acc.wait_idle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FeedFrame)->Arg(1 << 21)->Unit(benchmark::kMicrosecond)->Iterations(10);

// ---------------------------------------------------------------------------
// The audio callback: one 1024-frame block through on_block, timed alone.
//
// Paced: after each completed frame the (untimed) caller waits for the worker,
// so every block takes the copy path and the worker never runs during a timed
// call. Flooded: blocks arrive back to back while the worker transforms on the
// other core; frames it cannot take are dropped (counted), which is the
// overload behaviour the callback must have.

template <bool kPaced>
void BM_Callback(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  SpectrumAccumulator acc;
  acc.prepare(static_cast<int>(n), kFs);
  acc.set_average_count(10);
  acc.wait_idle();
  const std::vector<float> frame = test_signal(n);
  const std::size_t blocks_per_frame = n / kBlock;
  std::size_t block = 0;
  double worst = 0.0;
  for (auto _ : state) {
    const float* samples = frame.data() + (block % blocks_per_frame) * kBlock;
    const auto t0 = std::chrono::steady_clock::now();
    acc.on_block(samples, kBlock);
    const auto t1 = std::chrono::steady_clock::now();
    const double s = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(s);
    worst = std::max(worst, s);
    ++block;
    if (kPaced && block % blocks_per_frame == 0) acc.wait_idle();
  }
  acc.wait_idle();
  const double frames = static_cast<double>(block / blocks_per_frame);
  state.counters["max_us"] = worst * 1e6;
  state.counters["frames"] = frames;
  state.counters["dropped"] = static_cast<double>(acc.dropped_frames());
}
BENCHMARK_TEMPLATE(BM_Callback, true)->Name("BM_Callback_Paced")
    ->RangeMultiplier(2)->Range(1 << kMinLog2, 1 << kMaxLog2)
    ->Iterations(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Callback, false)->Name("BM_Callback_Flooded")
    ->RangeMultiplier(2)->Range(1 << kMinLog2, 1 << kMaxLog2)
    ->Iterations(50000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// Keeps what the summary needs while printing as usual: per run name, the
// median of the repetitions when there are several, else the one run.


void print_summary(const Collector& c, const std::optional<std::string>& load_before) {
  std::printf("\n=== Summary (medians of the repetitions; %s) ===\n",
              load_report(load_before).c_str());
  const std::string big = std::to_string(1 << kMaxLog2);

  const auto* pipe = c.find("BM_Pipeline/" + big);
  const auto* bare = c.find("BM_BareFFT/" + big);
  if (pipe && bare) {
    // CPU time of the one benchmark thread: time lost to other processes on
    // this 2-core machine does not count against either side.
    const double ratio = pipe->cpu / bare->cpu;
    std::printf(
        "pipeline/bare FFT at 2^21: %.2f (CPU time: pipeline %.1f ms, bare FFT %.1f ms; wall "
        "%.1f / %.1f ms = %.2f", ratio, pipe->cpu * 1e3, bare->cpu * 1e3, pipe->real * 1e3,
        bare->real * 1e3, pipe->real / bare->real);
    if (pipe->min_cpu > 0 && bare->min_cpu > 0) {
      std::printf("; fastest repetitions %.2f", pipe->min_cpu / bare->min_cpu);
    }
    std::printf("); target <= 1.5: %s\n", verdict(ratio <= 1.5));
  }
  for (int lg = kMinLog2; lg <= kMaxLog2; ++lg) {
    const std::string n = std::to_string(1 << lg);
    const auto* p = c.find("BM_Pipeline/" + n);
    const auto* b = c.find("BM_BareFFT/" + n);
    if (p && b) {
      std::printf("  2^%-2d CPU: pipeline %10.1f us  bare %10.1f us  ratio %.2f\n", lg, p->cpu * 1e6,
                  b->cpu * 1e6, p->cpu / b->cpu);
    }
  }
  for (int lg : {14, 18, 21}) {
    const std::string n = std::to_string(1 << lg);
    const auto* a = c.find("BM_AccumulatorFrame/" + n);
    const auto* p = c.find("BM_Pipeline/" + n);
    const auto* d = c.find("BM_PublishDb/" + n);
    if (a) {
      std::printf(
          "accumulator end to end at 2^%d (feed + worker incl. dB publication): %.2f ms wall, "
          "%.2f ms process CPU per frame (pipeline alone %.2f ms, dB publication alone %.2f ms)\n",
          lg, a->real * 1e3, a->cpu * 1e3, p ? p->cpu * 1e3 : 0.0, d ? d->cpu * 1e3 : 0.0);
    }
  }

  // Callback: the mean per block must stay in microseconds at every length.
  for (const char* kind : {"BM_Callback_Paced", "BM_Callback_Flooded"}) {
    double worst_mean = 0.0, worst_max = 0.0, dropped = 0.0, frames = 0.0;
    int worst_lg = 0, found = 0;
    for (int lg = kMinLog2; lg <= kMaxLog2; ++lg) {
      const auto* r = c.find(std::string(kind) + "/" + std::to_string(1 << lg));
      if (!r) continue;
      ++found;
      if (r->real > worst_mean) {
        worst_mean = r->real;
        worst_lg = lg;
      }
      worst_max = std::max(worst_max, r->counter("max_us"));
      dropped += r->counter("dropped");
      frames += r->counter("frames");
    }
    if (!found) continue;
    std::printf(
        "%s: mean per 1024-frame block at most %.2f us (at 2^%d), slowest single block %.1f us, "
        "frames dropped %.0f of %.0f; target: microseconds (mean < 100 us): %s\n",
        kind, worst_mean * 1e6, worst_lg, worst_max, dropped, frames, verdict(worst_mean < 100e-6));
  }

  if (const auto* m = c.find("BM_Memory100x2p21")) {
    const double base = m->counter("rss_base_MB");
    const double growth = m->counter("rss_after_MB") - base;
    const double spectra = m->counter("spectra_MB");
    const double limit = 1.1 * spectra;
    std::printf(
        "memory, 100 x 2^21 buffered: RSS base %.1f MB, after %.1f MB (growth %.1f MB), spectra "
        "%.1f MB, overhead %.1f MB (%.1f%%); steady %.1f MB, peak %.1f MB; target growth <= 1.1 x "
        "spectra = %.1f MB: %s\n",
        base, m->counter("rss_after_MB"), growth, spectra, m->counter("overhead_MB"),
        100.0 * m->counter("overhead_MB") / spectra, m->counter("rss_steady_MB"),
        m->counter("rss_peak_MB"), limit, verdict(growth <= limit));
    std::printf(
        "  overhead by stage: prepare() %.1f MB, first frame %.1f MB, each further spectrum %.2f "
        "MB (one spectrum is %.2f MB)\n",
        m->counter("rss_prepared_MB") - base,
        m->counter("rss_first_MB") - m->counter("rss_prepared_MB"),
        (m->counter("rss_after_MB") - m->counter("rss_first_MB")) / 99.0, spectra / 100.0);
  } else if (!read_rss()) {
    std::printf("memory, 100 x 2^21 buffered: not measured, resident set size not available on this platform\n");
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  quenlit::keep_large_blocks_mapped();  // as the program does
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  register_pipeline_pairs();
  const auto load_before = load_average();
  Collector reporter(quenlit::bench::console_options());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  print_summary(reporter, load_before);
  return 0;
}
