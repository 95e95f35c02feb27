// Measuring a recording: ten minutes of a 48 kHz FLAC at 2^16 points and Avg
// 10, fast, through the player and the capture worker, against the bare
// decode and the bare transform of the same frames, side by side in one run.
//
// Targets: at least 100x real time, and at most 1.3x the decode plus the
// transform.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bench_report.h"
#include "capture/file_player.h"
#include "capture/sound_file.h"
#include "capture/spectrum_accumulator.h"
#include "dsp/frame_transform.h"

namespace {

// Shared by the writer, the accumulator and the speed figure, so the recording's rate and the
// analysis rate can't drift apart.
constexpr int kRate = 48000;
constexpr int kSeconds = 600;
constexpr int kFftLen = 1 << 16;
// 600 * 48000 / 65536 = 439 after integer division; the last 29,696 samples don't fill a frame.
constexpr int kFrames = kSeconds * kRate / kFftLen;  // whole frames in the file

// Written once per run of the program: a tone with noise, as 24-bit values.
const std::string& recording() {
  // The static's initialiser runs on the first call only, which both file benchmarks make ahead of
  // their timed part, so writing the recording isn't measured.
  static const std::string path = [] {
    const std::string p =
        (std::filesystem::temp_directory_path() / "quenlit-bench-recording.flac").string();
    std::filesystem::remove(p);
    auto file = quenlit::SoundFileWriter::create(p, kRate, quenlit::RecordFormat::kFlac24,
                                                 "2026-01-01T00:00:00.000Z", "bench");
    if (!file) {
      std::fprintf(stderr, "cannot write %s: %s\n", p.c_str(), file.error().c_str());
      std::exit(1);
    }
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0.0, 0.01);
    std::vector<float> block(kRate);
    for (int s = 0; s < kSeconds; ++s) {
      for (int i = 0; i < kRate; ++i) {
        const double t = double(s * kRate + i) / kRate;
        const double v = 0.5 * std::sin(2 * std::numbers::pi * 1000.3 * t) + noise(rng);
        // Rounds to a multiple of 2^-23, the step of a 24-bit sample: 0.1 becomes 838861 /
        // 8388608. A float holds such values exactly below 1.0, and the 0.5 tone leaves ample room
        // for the noise.
        block[static_cast<std::size_t>(i)] = static_cast<float>(std::round(v * 8388608.0) / 8388608.0);
      }
      (void)(*file)->write(block.data(), block.size());
    }
    (void)(*file)->close();
    return p;
  }();
  return path;
}

void BM_MeasureFile(benchmark::State& state) {
  const std::string& path = recording();
  for (auto _ : state) {
    // Built anew each iteration, so no spectra carry over. The player is declared after the
    // accumulator it feeds and is therefore destroyed before it.
    quenlit::SpectrumAccumulator acc;
    acc.set_average_count(10);
    acc.prepare(kFftLen, kRate);
    quenlit::FilePlayer player(acc);
    auto reader = quenlit::SoundFileReader::open(path);
    // The clock starts after the open, so the manual time covers playing and analysis but not
    // opening the file; BM_BareDecode does count its open.
    const auto t0 = std::chrono::steady_clock::now();
    player.start(std::move(reader).value(), 0, quenlit::FilePlayer::Speed::kFast);
    while (!player.ended()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    // The player ending only means that the samples are handed over; the worker may still have
    // frames to transform, and they belong in the time.
    acc.wait_idle();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    // 600 s of sound measured in 3 s gives 200.
    state.counters["x_real_time"] = kSeconds / s;
    // A dropped frame is work not done, which would make the run look faster than it is.
    if (acc.dropped_frames() != 0) state.SkipWithError("frames were dropped");
  }
}
BENCHMARK(BM_MeasureFile)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

void BM_BareDecode(benchmark::State& state) {
  const std::string& path = recording();
  std::vector<float> block(1024);
  for (auto _ : state) {
    auto reader = quenlit::SoundFileReader::open(path);
    while ((*reader)->read(0, block.data(), block.size()) > 0) {
    }
    benchmark::DoNotOptimize(block.data());
  }
}
BENCHMARK(BM_BareDecode)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

void BM_BareTransform(benchmark::State& state) {
  std::vector<float> frame(kFftLen);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<float>(std::sin(0.1 * double(i)));
  quenlit::FrameTransform transform(kFftLen);
  std::vector<double> out(transform.bins());
  for (auto _ : state) {
    // As many transforms as the recording has whole frames, so one iteration compares directly
    // with one pass over the file.
    for (int f = 0; f < kFrames; ++f) transform.magnitude(frame.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_BareTransform)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  quenlit::bench::Collector reporter(quenlit::bench::console_options());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // These names include the suffixes that Iterations, Repetitions and UseManualTime add, so a
  // changed registration needs the same change here, or the summary is left out.
  const auto* measure = reporter.find("BM_MeasureFile/iterations:1/repeats:3/manual_time");
  const auto* decode = reporter.find("BM_BareDecode/iterations:1/repeats:3");
  const auto* transform = reporter.find("BM_BareTransform/iterations:1/repeats:3");
  if (measure && decode && transform) {
    // Wall times: 3.0 s measured against 2.0 s of decode and 1.0 s of transform prints 200x and
    // 1.00x.
    std::printf("\n10 min of 48 kHz FLAC at 2^16 x Avg 10: %.0fx real time (target >= 100x); "
                "%.2fx the bare decode plus transform (target <= 1.3x)\n",
                kSeconds / measure->real, measure->real / (decode->real + transform->real));
  }
  std::filesystem::remove(recording());
  return 0;
}
