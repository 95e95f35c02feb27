// Recordings and files measured: the sound file reader and writer, the
// recorder behind the audio thread, and the player that feeds the frames.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "capture/file_player.h"
#include "capture/recorder.h"
#include "capture/sound_file.h"
#include "capture/spectrum_accumulator.h"
#include "support/file_size_limit.h"
#include "support/wait.h"

using namespace quenlit;
using quenlit::testing::wait_until;

namespace {

// The error text of a call, nothing when it went well.
std::optional<std::string> error_of(const quenlit::Status<>& done) {
  if (done) return std::nullopt;
  return done.error();
}

namespace fs = std::filesystem;

// Gives each test a directory of its own under the system's temporary one, named after the test,
// so that tests do not delete or find each other's files. Where sound files are not supported,
// SetUp skips the test before any directory is made.
class SoundFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!sound_files_supported()) GTEST_SKIP() << "built without libsndfile";
    dir_ = fs::temp_directory_path() /
           ("quenlit-sound-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a run that died before TearDown may have left. The writer refuses existing
    // names, so a leftover file would fail the next run.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // The overload with an error code does not throw, so a failed clean-up does not turn into a
    // test failure.
    fs::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// A tone quantised to 24 bits when asked, else with the float's own fraction.
std::vector<float> tone(std::size_t n, double cycles_per_1024, double amplitude, bool quantised) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    double v = amplitude * std::sin(2.0 * std::numbers::pi * cycles_per_1024 * double(i) / 1024.0);
    // 8388608 is 2^23, the number of steps from 0 to full scale in signed 24-bit audio. A multiple
    // of 1/2^23 within full scale fits a float's 24-bit significand, so the cast below loses
    // nothing.
    if (quantised) v = std::round(v * 8388608.0) / 8388608.0;
    x[i] = static_cast<float>(v);
  }
  return x;
}

void write_file(const std::string& path, const std::vector<float>& x, RecordFormat format, int fs = 48000) {
  auto made = SoundFileWriter::create(path, fs, format, "2026-01-02T03:04:05.678Z", "Quenlit test");
  // A failed ASSERT leaves this helper but not the test that called it; the test goes on and fails
  // again when it opens the file.
  ASSERT_TRUE(made) << made.error();
  ASSERT_TRUE((*made)->write(x.data(), x.size()));
  ASSERT_TRUE((*made)->close());
}

// Reads one channel from the reader's present position until read() returns 0. That happens at the
// end of the file and also on a failure, so a caller that cares has to ask error() afterwards. The
// last block may be short, hence the insert of n samples and not of the whole block.
std::vector<float> read_all(SoundFileReader& reader, int channel) {
  std::vector<float> out, block(1000);
  while (const std::size_t n = reader.read(channel, block.data(), block.size())) {
    out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return out;
}

// A 16-bit PCM WAV header written by hand, so that a test can say what it claims.
void write_wav(const std::string& path, int rate, int channels, std::uint32_t data_bytes,
               const std::vector<std::int16_t>& samples) {
  std::ofstream f(path, std::ios::binary);
  // Writes the bytes in the host's own order. WAV fields are little-endian, so the header comes
  // out right on a little-endian host.
  const auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  f.write("RIFF", 4);
  // The RIFF size counts everything after its own 8 bytes: 4 for "WAVE", 24 for the format chunk
  // and 8 for the data chunk's header make 36, plus the samples.
  u32(36 + data_bytes);
  f.write("WAVEfmt ", 8);
  // Length of the format chunk's body, followed by format tag 1, which is integer PCM.
  u32(16);
  u16(1);
  u16(static_cast<std::uint16_t>(channels));
  u32(static_cast<std::uint32_t>(rate));
  // Bytes per second, then bytes per frame: 48000 Hz in stereo gives 192000 and 4.
  u32(static_cast<std::uint32_t>(rate) * 2u * static_cast<std::uint32_t>(channels));
  u16(static_cast<std::uint16_t>(2 * channels));
  u16(16);
  f.write("data", 4);
  // Taken from the caller and not from samples.size(), so the two have to be kept in step by hand.
  u32(data_bytes);
  f.write(reinterpret_cast<const char*>(samples.data()),
          static_cast<std::streamsize>(samples.size() * sizeof(std::int16_t)));
}

}  // namespace

// A 24-bit sample is a whole number from -8388608 to 8388607 over 8388608. So -1.0 fits, while
// +1.0 would need 8388608, one step too many. A single sample that does not fit sends the whole
// block to float WAV, as 0.1 does beside 0.5.
TEST(RecordFormat, FlacOnlyWhereEvery24BitValueSurvives) {
  const struct {
    const char* what;
    std::vector<float> samples;
    RecordFormat expected;
  } cases[] = {
      {"16-bit values", {0.5f, -0.25f, 1.0f / 32768, -1.0f}, RecordFormat::kFlac24},
      {"24-bit values", {1.0f / 8388608, -8388607.0f / 8388608}, RecordFormat::kFlac24},
      {"a float finer than 24 bits", {0.5f, 0.1f}, RecordFormat::kFloatWav},
      {"full scale +1 (beyond 24 bits)", {1.0f}, RecordFormat::kFloatWav},
      {"above full scale", {-1.5f}, RecordFormat::kFloatWav},
      {"NaN", {std::numeric_limits<float>::quiet_NaN()}, RecordFormat::kFloatWav},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(record_format(c.samples.data(), c.samples.size()), c.expected) << c.what;
  }
  EXPECT_STREQ(record_extension(RecordFormat::kFlac24), ".flac");
  EXPECT_STREQ(record_extension(RecordFormat::kFloatWav), ".wav");
}

TEST_F(SoundFiles, WrittenSamplesReadBackBitForBitWithTheirMetadata) {
  for (const RecordFormat format : {RecordFormat::kFlac24, RecordFormat::kFloatWav}) {
    // The samples must suit the format: FLAC gets values already on the 24-bit grid, the float WAV
    // gets full float fractions. The extra 77 samples make the length no multiple of the reading
    // block.
    const std::vector<float> x = tone(48000 + 77, 10.25, 0.7, format == RecordFormat::kFlac24);
    const std::string p = path(std::string("take") + record_extension(format));
    // 44100 differs from the helper's default of 48000, so a rate that was not passed through
    // would show.
    write_file(p, x, format, 44100);
    auto reader = SoundFileReader::open(p);
    ASSERT_TRUE(reader) << reader.error();
    const SoundFileInfo& info = (*reader)->info();
    EXPECT_EQ(info.fs, 44100);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.frames, static_cast<std::int64_t>(x.size()));
    EXPECT_EQ(info.start_utc, "2026-01-02T03:04:05.678Z");
    EXPECT_EQ(read_all(**reader, 0), x) << info.format;
    // Needed besides the comparison, since read_all() ends in the same way on a failure as at the
    // end.
    EXPECT_FALSE((*reader)->error());
  }
}

TEST_F(SoundFiles, NeverWritesOverAnExistingFile) {
  // The temporary stream closes at the end of this statement, so "keep" is on the disk before the
  // writer tries the name.
  std::ofstream(path("taken.flac")) << "keep";
  auto made = SoundFileWriter::create(path("taken.flac"), 48000, RecordFormat::kFlac24, "", "");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "File exists");
  std::ifstream in(path("taken.flac"));
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "keep");
}

// On Windows the path is UTF-8, and the name on the disk must be the same
// name, not the ANSI code page's guess at it.
TEST_F(SoundFiles, ANameInAnyScriptIsWrittenAndReadBack) {
  // The u8 prefix tells the path that the bytes are UTF-8, whatever the system's code page is.
  const fs::path file = dir_ / fs::path(u8"Łódź-тон-音.flac");
  const std::u8string name = file.u8string();
  // Copies the UTF-8 bytes unchanged into a plain string, which is what the reader and writer
  // take.
  const std::string p(name.begin(), name.end());
  const std::vector<float> x = tone(4096, 3.0, 0.5, true);
  write_file(p, x, RecordFormat::kFlac24);
  EXPECT_TRUE(fs::exists(file));
  auto reader = SoundFileReader::open(p);
  ASSERT_TRUE(reader) << reader.error();
  EXPECT_EQ(read_all(**reader, 0), x);
}

TEST_F(SoundFiles, EachChannelOfAStereoFileReadsAlone) {
  std::vector<std::int16_t> interleaved;
  for (int i = 0; i < 4096; ++i) {
    // One channel rises while the other falls, so swapped channels show as a wrong sign and mixed
    // ones as zero.
    interleaved.push_back(static_cast<std::int16_t>(i));
    interleaved.push_back(static_cast<std::int16_t>(-i));
  }
  // 4096 frames of two 2-byte samples make 4096 * 4 bytes of data.
  write_wav(path("stereo.wav"), 48000, 2, 4096 * 4, interleaved);
  for (const int channel : {0, 1}) {
    // Opened anew for each channel, because read_all() leaves the reader at the end of the file.
    auto reader = SoundFileReader::open(path("stereo.wav"));
    ASSERT_TRUE(reader) << reader.error();
    EXPECT_EQ((*reader)->info().channels, 2);
    const std::vector<float> x = read_all(**reader, channel);
    ASSERT_EQ(x.size(), 4096u);
    for (int i = 0; i < 4096; i += 511) {
      // 16-bit values are scaled by 1/32768, which a float holds exactly, so plain equality is
      // right.
      EXPECT_EQ(x[static_cast<std::size_t>(i)], (channel == 0 ? i : -i) / 32768.0f) << i;
    }
  }
}

TEST_F(SoundFiles, BadInputIsRefusedWithAReason) {
  // Opening and closing the stream at once leaves a file of zero bytes.
  std::ofstream(path("empty.wav"));
  std::ofstream(path("text.wav")) << "this is no sound file at all, just words\n";
  write_wav(path("no-samples.wav"), 48000, 1, 0, {});
  write_wav(path("rate-0.wav"), 0, 1, 2048, std::vector<std::int16_t>(1024, 1));
  // A header that is well formed apart from its rate; the reason must name that rate.
  write_wav(path("rate-800k.wav"), 800000, 1, 2048, std::vector<std::int16_t>(1024, 1));
  write_wav(path("channels-0.wav"), 48000, 0, 2048, std::vector<std::int16_t>(1024, 1));
  // One frame of 5000 channels takes 10000 bytes, so the data holds two whole frames and the
  // channel count is the one thing out of the ordinary.
  write_wav(path("channels-5000.wav"), 48000, 5000, 20000, std::vector<std::int16_t>(10000, 1));
  const struct {
    const char* file;
    const char* reason;  // a part of the expected reason; empty: any
  } cases[] = {
      {"missing.flac", "No such file or directory"},
      {"empty.wav", ""},
      {"text.wav", ""},
      {"no-samples.wav", ""},
      {"rate-0.wav", ""},
      {"rate-800k.wav", "800000 Hz"},
      {"channels-0.wav", ""},
      {"channels-5000.wav", ""},
  };
  for (const auto& c : cases) {
    auto reader = SoundFileReader::open(path(c.file));
    // The streamed text is evaluated only if the assertion fails, that is when a reader does
    // exist, so it may be dereferenced there.
    ASSERT_FALSE(reader) << c.file << " opened: " << (*reader)->info().format;
    EXPECT_FALSE(reader.error().empty()) << c.file;
    // An empty reason is found at position 0 in any text, so for those rows the check above for a
    // non-empty error is the one that counts.
    EXPECT_NE(reader.error().find(c.reason), std::string::npos) << c.file << ": " << reader.error();
  }
}

TEST_F(SoundFiles, ATruncatedFlacGivesWhatIsReadableThenSaysWhy) {
  const std::vector<float> x = tone(3 * 48000, 3.0, 0.5, true);
  write_file(path("whole.flac"), x, RecordFormat::kFlac24);
  const auto size = fs::file_size(path("whole.flac"));
  fs::copy_file(path("whole.flac"), path("cut.flac"));
  // Cutting the bytes in half leaves about half the samples, as the tone is equally loud
  // throughout. The bounds below are wide: more than a quarter and less than all.
  fs::resize_file(path("cut.flac"), size / 2);
  auto reader = SoundFileReader::open(path("cut.flac"));
  ASSERT_TRUE(reader) << reader.error();
  const std::vector<float> got = read_all(**reader, 0);
  EXPECT_GT(got.size(), x.size() / 4);
  EXPECT_LT(got.size(), x.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), x.begin()));
  // Opening succeeded, so the damage can be reported only after reading has run into it.
  ASSERT_TRUE((*reader)->error());
  EXPECT_FALSE((*reader)->error()->empty());
}

// The recorder starts with the first block that starts a frame, keeps every
// sample from there on, and writes it off the calling thread.
TEST_F(SoundFiles, RecorderStartsOnAFrameBoundaryAndKeepsEverySample) {
  Recorder recorder;
  ASSERT_FALSE(error_of(recorder.start(path("run"), 48000, "2026-01-02T03:04:05.678Z", "Quenlit test")));
  const std::vector<float> x = tone(40 * 1024, 5.0, 0.25, true);
  // Frames of 4 blocks; the recording is armed in the middle of one.
  for (std::size_t b = 0; b * 1024 < x.size(); ++b) {
    // The last argument says whether the block starts a frame. It is first true for block 2, so
    // blocks 0 and 1 are left out and the file begins at sample 2048, with 38 of the 40 blocks.
    recorder.on_block(x.data() + b * 1024, 1024, b % 4 == 2);
  }
  EXPECT_FALSE(error_of(recorder.stop()));
  // start() was given a name without an extension; the recorder adds the one that belongs to the
  // format it chose.
  EXPECT_EQ(recorder.path(), path("run.flac"));
  auto reader = SoundFileReader::open(path("run.flac"));
  ASSERT_TRUE(reader) << reader.error();
  EXPECT_EQ((*reader)->info().start_utc, "2026-01-02T03:04:05.678Z");
  EXPECT_EQ(read_all(**reader, 0), std::vector<float>(x.begin() + 2 * 1024, x.end()));

  // Float input that FLAC would round goes to a float WAV.
  ASSERT_FALSE(error_of(recorder.start(path("float"), 48000, "", "")));
  // The same recorder is used again after stop(). Block 0 starts a frame here, so all 8 blocks are
  // kept.
  const std::vector<float> y = tone(8 * 1024, 5.0, 0.25, false);
  for (std::size_t b = 0; b < 8; ++b) recorder.on_block(y.data() + b * 1024, 1024, b % 4 == 0);
  EXPECT_FALSE(error_of(recorder.stop()));
  auto wav = SoundFileReader::open(path("float.wav"));
  ASSERT_TRUE(wav) << wav.error();
  EXPECT_EQ(read_all(**wav, 0), y);
}

TEST_F(SoundFiles, RecorderEndsWithTheReasonWhenItCannotWrite) {
  {
    Recorder recorder;
    // Starting succeeds although the directory "gone" does not exist: the file is made once
    // samples have come, so the failure surfaces later, through check().
    ASSERT_FALSE(error_of(recorder.start(path("gone/run"), 48000, "", "")));
    const std::vector<float> x(1024, 0.5f);
    recorder.on_block(x.data(), x.size(), true);
    ASSERT_TRUE(wait_until([&] { return !recorder.path().empty(); }));
    std::optional<std::string> error;
    // The error is stored inside the condition because check() hands it out once; asking again
    // after the wait would find nothing.
    ASSERT_TRUE(wait_until([&] { return (error = error_of(recorder.check())).has_value(); }));
    EXPECT_EQ(*error, "Record: cannot write " + path("gone/run.flac") + ": No such file or directory");
    EXPECT_FALSE(error_of(recorder.check()));  // said once
  }
#ifndef _WIN32
  {
    // A full disk: the file takes what fits, and keeps it readable.
    Recorder recorder;
    ASSERT_FALSE(error_of(recorder.start(path("full"), 48000, "", "")));
    // Samples off the 24-bit grid, so the recording becomes a float WAV of 4 bytes a sample, whose
    // size is easy to foresee.
    const std::vector<float> x = tone(1024, 7.0, 0.9, false);
    std::optional<std::string> error;
    {
      // At 4096 bytes a block, 200000 bytes are used up in the 49th block, far below the 200 on
      // offer. The braces end the limit's life before the file is read back.
      const quenlit::testing::FileSizeLimit limit(200000);
      ASSERT_TRUE(limit.ok());
      for (int b = 0; b < 200 && !error; ++b) {
        recorder.on_block(x.data(), x.size(), true);
        // Lets the recorder's thread write between blocks, so that the error can turn up while the
        // loop still runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        error = error_of(recorder.check());
      }
      // If the loop ran out before the failure was seen, stopping has to bring it out.
      if (!error) error = error_of(recorder.stop());
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "Record: cannot write " + path("full.wav") + ": File too large");
    (void)recorder.stop();
    auto reader = SoundFileReader::open(path("full.wav"));
    ASSERT_TRUE(reader) << reader.error();
    EXPECT_GT(read_all(**reader, 0).size(), 0u);
  }
#endif
}

#ifndef _WIN32
// A kill at any moment leaves a file that opens and holds all that was
// captured but at most the last second.
TEST_F(SoundFiles, AKilledRecordingOpensAndLacksAtMostTheLastSecond) {
  // Both formats are tried, since each has to stay readable without a proper close.
  for (const bool quantised : {true, false}) {
    const std::string base = path(quantised ? "killed" : "killed-float");
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(report[0]);
      Recorder recorder;
      // _exit() ends the child without running the destructors and exit handlers it inherited from
      // the test process.
      if (error_of(recorder.start(base, 48000, "", ""))) _exit(1);
      const std::vector<float> x = tone(1024, 9.0, 0.5, quantised);
      const auto t0 = std::chrono::steady_clock::now();
      for (std::int64_t b = 0;; ++b) {
        // Waits for a time counted from t0 and not for a fixed pause, so delays do not add up.
        // Block 117 is due after 117 * 1024 / 48000 s, about 2.5 s.
        std::this_thread::sleep_until(t0 + std::chrono::microseconds(b * 1024 * 1000000 / 48000));
        recorder.on_block(x.data(), x.size(), true);
        // After 2.5 s of samples: how many were captured, and on and on.
        if (b == 117) {
          // b counts from 0, so 118 blocks have been handed over: 120832 samples.
          const std::int64_t captured = (b + 1) * 1024;
          if (write(report[1], &captured, sizeof captured) != sizeof captured) _exit(1);
        }
      }
    }
    // The parent must drop its copy of the writing end. Otherwise read() would wait forever if the
    // child died without reporting, where now it returns 0 and the assertion fails.
    close(report[1]);
    std::int64_t captured = 0;
    ASSERT_EQ(read(report[0], &captured, sizeof captured), static_cast<ssize_t>(sizeof captured));
    // SIGKILL cannot be caught, so the recorder gets no chance to finish the file.
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is really gone before the file is looked at, and collects its status.
    waitpid(child, &status, 0);
    close(report[0]);
    // Proves that the kill ended the child, and not its own _exit(1) after an error.
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string file = base + (quantised ? ".flac" : ".wav");
    auto reader = SoundFileReader::open(file);
    ASSERT_TRUE(reader) << file << ": " << reader.error();
    const auto held = static_cast<std::int64_t>(read_all(**reader, 0).size());
    // At most one second may be missing: with 120832 captured, at least 72832 must be held. The
    // upper bound allows for what the child went on recording between its report and the kill.
    EXPECT_GE(held, captured - 48000) << file;
    EXPECT_LE(held, captured + 48000) << file;
  }
}
#endif

namespace {

// The mean in dB after feeding `x` into a fresh accumulator, block by block,
// waiting for the worker after every frame: a live stream at its best.
std::vector<double> fed_mean(const std::vector<float>& x, int fft_len, int avg) {
  SpectrumAccumulator acc;
  acc.set_average_count(avg);
  acc.prepare(fft_len, 48000);
  // Only whole blocks are fed; a shorter tail is left out, as it could not complete a frame.
  for (std::size_t at = 0; at + 1024 <= x.size(); at += 1024) {
    acc.on_block(x.data() + at, 1024);
    acc.wait_idle();
  }
  return acc.latest() ? acc.latest()->db : std::vector<double>{};
}

}  // namespace

TEST_F(SoundFiles, AFilePlayedFastGivesTheSpectraOfTheSameSamplesLive) {
  const int fft_len = 4096;
  // 200 blocks make 50 frames of 4096. The 300 samples after them complete no frame, but still
  // count in the player's position.
  const std::vector<float> x = tone(200 * 1024 + 300, 17.3, 0.6, true);
  write_file(path("played.flac"), x, RecordFormat::kFlac24);
  SpectrumAccumulator acc;
  acc.set_average_count(7);
  acc.prepare(fft_len, 48000);
  // Declared after the accumulator, so it is destroyed before the accumulator it feeds.
  FilePlayer player(acc);
  auto reader = SoundFileReader::open(path("played.flac"));
  ASSERT_TRUE(reader) << reader.error();
  player.start(std::move(reader).value(), 0, FilePlayer::Speed::kFast);
  ASSERT_TRUE(wait_until([&] { return player.ended(); }));
  // The player may end while the last frames are still being transformed, so the worker needs a
  // wait of its own before the mean is read.
  acc.wait_idle();
  EXPECT_EQ(player.position(), static_cast<std::int64_t>(x.size()));
  EXPECT_FALSE(player.error());
  // Reading is faster than real time, yet no frame may be lost, or the mean would cover other
  // frames than the live one.
  EXPECT_EQ(acc.dropped_frames(), 0u);
  ASSERT_TRUE(acc.latest());
  // Compared exactly: the same seven newest frames must give the same numbers, whichever way they
  // came in.
  EXPECT_EQ(acc.latest()->db, fed_mean(x, fft_len, 7));
}

TEST_F(SoundFiles, ThePlayerMeasuresTheChosenChannel) {
  // Channel 1: a tone on bin 100 of 4096; channel 2: one on bin 300.
  std::vector<std::int16_t> interleaved;
  for (int i = 0; i < 8 * 4096; ++i) {
    // 100 whole cycles in each 4096 samples put the tone right on bin 100, and every frame sees
    // the same phase. The amplitude of 16000 stays well inside 16 bits.
    interleaved.push_back(static_cast<std::int16_t>(16000 * std::sin(2 * std::numbers::pi * 100 * i / 4096.0)));
    interleaved.push_back(static_cast<std::int16_t>(16000 * std::sin(2 * std::numbers::pi * 300 * i / 4096.0)));
  }
  write_wav(path("two.wav"), 48000, 2, static_cast<std::uint32_t>(interleaved.size() * 2), interleaved);
  for (const int channel : {0, 1}) {
    SpectrumAccumulator acc;
    acc.prepare(4096, 48000);
    FilePlayer player(acc);
    auto reader = SoundFileReader::open(path("two.wav"));
    ASSERT_TRUE(reader) << reader.error();
    player.start(std::move(reader).value(), channel, FilePlayer::Speed::kFast);
    ASSERT_TRUE(wait_until([&] { return player.ended(); }));
    acc.wait_idle();
    ASSERT_TRUE(acc.latest());
    const std::vector<double>& db = acc.latest()->db;
    const auto loudest = std::max_element(db.begin(), db.end()) - db.begin();
    EXPECT_EQ(loudest, channel == 0 ? 100 : 300);
  }
}

TEST_F(SoundFiles, RealTimeKeepsToTheFilesRateAndStopsAtOnce) {
  const std::vector<float> x = tone(48000, 3.0, 0.5, true);  // 1 s at 48 kHz
  write_file(path("slow.flac"), x, RecordFormat::kFlac24);
  SpectrumAccumulator acc;
  acc.prepare(1024, 48000);
  FilePlayer player(acc);
  auto reader = SoundFileReader::open(path("slow.flac"));
  ASSERT_TRUE(reader);
  const auto t0 = std::chrono::steady_clock::now();
  player.start(std::move(reader).value(), 0, FilePlayer::Speed::kRealTime);
  // 24000 samples are half a second at this rate. The 450 ms below leave 50 ms for the player to
  // run ahead, a little more than two blocks of 1024.
  ASSERT_TRUE(wait_until([&] { return player.position() >= 24000; }));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(450));
  player.stop();
  // Being stopped is not the same as having ended: ended() stays false when the file was not
  // played through.
  EXPECT_FALSE(player.ended());
  EXPECT_LT(player.position(), 48000);
}
