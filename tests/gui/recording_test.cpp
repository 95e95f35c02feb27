// Recordings in the window: a sound file measured in the device's place
// (open, channel, speed, end, close, bad files), "Record audio" beside Log
// writing the run's samples beside its CSV file, and its setting.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QtTest>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>

#include "analysis/number.h"
#include "app/audio_analyzer.h"
#include "app/plot_menu.h"
#include "capture/sound_file.h"
#include "support/fake_backend.h"
#include "support/file_size_limit.h"
#include "support/gui_helpers.h"
#include "support/isolated_gui_test.h"
#include "support/modal_script.h"

using quenlit::AudioAnalyzer;
using quenlit::DeviceInfo;
using quenlit::RecordFormat;
using quenlit::SoundFileReader;
using quenlit::SoundFileWriter;
using quenlit::testing::control;
using quenlit::testing::FakeBackend;
using quenlit::testing::status_entries;

namespace {

// Drives the whole window on a FakeBackend in place of a sound card and checks recordings in both
// directions. The playback tests write a sound file, pass it to open_recording and wait for the
// labels and the accumulator to show its tone. The recording tests switch on "Record audio", click
// Log and then read back what the window wrote or reported. Controls are looked up by object name,
// and results that arrive later are polled with QTRY macros. The tests share one home folder,
// whose settings and runs init() clears before each of them.
constexpr int kRate = 48000;

// A tone of `hz` at 48 kHz, its samples 24-bit values.
std::vector<float> tone(std::size_t n, double hz, double amplitude) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double v = amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / kRate);
    // Rounds to steps of 1/8388608 (2^-23), which a float holds exactly, so 24-bit FLAC stores the
    // samples without further rounding. An amplitude of 0.5 peaks at 4194304 steps.
    x[i] = static_cast<float>(std::round(v * 8388608.0) / 8388608.0);
  }
  return x;
}

// A failed QVERIFY in a helper returns from the helper only: the test is marked as failed, but its
// body goes on.
void write_flac(const QString& path, const std::vector<float>& x) {
  auto made = SoundFileWriter::create(QFile::encodeName(path).toStdString(), kRate,
                                      RecordFormat::kFlac24, "2026-01-02T03:04:05.678Z", "test");
  QVERIFY2(made, made ? "" : made.error().c_str());
  QVERIFY((*made)->write(x.data(), x.size()));
  QVERIFY((*made)->close());
}

// A 16-bit stereo WAV: 1000 Hz in the first channel, 3000 Hz in the second.
void write_stereo(const QString& path, int frames) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  QByteArray data;
  for (int i = 0; i < frames; ++i) {
    // One sample per channel in turn, since WAV interleaves the channels within each frame.
    for (const double hz : {1000.0, 3000.0}) {
      const auto v = static_cast<qint16>(16000 * std::sin(2.0 * std::numbers::pi * hz * i / kRate));
      // The bytes go out in the host's order, which matches WAV on little-endian machines; the
      // header fields below rely on the same.
      data.append(reinterpret_cast<const char*>(&v), 2);
    }
  }
  const auto u32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
  // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of the fmt chunk and 8 of the data
  // header make 36, plus the samples. Three seconds are 144000 frames of 4 bytes, so 576000 and
  // 576036.
  f.write("RIFF" + u32(36 + data.size()) + "WAVEfmt " + u32(16) + u16(1) + u16(2) + u32(kRate) +
          u32(kRate * 4) + u16(4) + u16(16) + "data" + u32(data.size()) + data);
}

// Reads the first entry of the status line. Without a readable number it returns -1, which is
// outside the tolerance of every tone waited for, so a QTRY_VERIFY around it keeps polling.
double loudest(const AudioAnalyzer& w) {
  return quenlit::read_number(status_entries(w).value(0).toStdString()).value_or(-1.0);
}

// The backend is shared with the window, so a test that keeps the pointer can still read its
// counters. Without a source the fake keeps its own.
std::shared_ptr<FakeBackend> one_device(FakeBackend::Source source = nullptr) {
  auto fake = std::make_shared<FakeBackend>();
  fake->device_list = {DeviceInfo{0, "Mic", 1, double(kRate)}};
  if (source) fake->source = std::move(source);
  return fake;
}

// Real time, as a sound card delivers: a sawtooth of 24-bit values that
// starts again with every 4096 samples, so that a sample tells its place.
FakeBackend::Source paced_sawtooth() {
  return [](std::int64_t position, float* block, unsigned long frames) {
    // Sleeps for as long as the block lasts: 480 frames take 10000 microseconds.
    std::this_thread::sleep_for(std::chrono::microseconds(frames * 1000000 / kRate));
    for (unsigned long i = 0; i < frames; ++i) {
      // Position 4097 gives 1 * 256 / 8388608, and the largest value, at 4095, stays just under
      // 0.125. Each value is a whole number of 24-bit steps.
      block[i] = static_cast<float>(double((position + long(i)) % 4096) * 256.0 / 8388608.0);
    }
  };
}

}  // namespace

class RecordingTest : public QObject {
  Q_OBJECT

 public:
  explicit RecordingTest(const QString& home) : home_(home) {}

 private slots:
  void init();
  void aFileTakesTheDevicesPlaceUntilClosed();
  void theChannelChoiceMeasuresThatChannel();
  void badFilesAreRefusedAndChangeNothing();
  void recordAudioIsStoredOnlyWhileOn();
  void aRunRecordsItsSamplesBesideItsCsv();
  void aRecordingThatCannotBeWrittenLeavesTheRunGoingOn();

 private:
  QString home_;
  QString runs() const { return QDir(home_).filePath(QStringLiteral("Documents/Quenlit")); }
};

// Without the clean settings file a slider or check box stored by an earlier window would carry
// over. Without the empty runs folder the search for a run's one CSV file could find an older one.
// A skip here also skips the test that would follow.
void RecordingTest::init() {
  if (!quenlit::sound_files_supported()) QSKIP("built without libsndfile");
  QFile::remove(QDir(home_).filePath(QStringLiteral("Quenlit.ini")));
  QDir(runs()).removeRecursively();
}

void RecordingTest::aFileTakesTheDevicesPlaceUntilClosed() {
  const QString path = QDir(home_).filePath(QStringLiteral("tone.flac"));
  write_flac(path, tone(5 * kRate, 1234.5, 0.5));
  auto fake = one_device();
  AudioAnalyzer w(fake);
  // 2^14 = 16384 samples a frame, so bins are 48000 / 16384 = 2.93 Hz apart.
  control<QSlider>(w, "fft_slider")->setValue(14);
  control<QLineEdit>(w, "center_input")->setText(QStringLiteral("1234"));
  // The span counts to each side of the centre: 1184 to 1284 Hz are in view.
  control<QLineEdit>(w, "span_input")->setText(QStringLiteral("50"));
  QTRY_VERIFY(w.has_stream());
  const QString device = control<QComboBox>(w, "device_box")->currentText();

  QAction* open = w.plot()->findChild<QAction*>(QStringLiteral("open_recording_action"));
  QAction* close = w.plot()->findChild<QAction*>(QStringLiteral("close_recording_action"));
  QVERIFY(open && close);
  QCOMPARE(open->text(), QStringLiteral("Open recording..."));
  QCOMPARE(open->shortcut(), QKeySequence(QKeySequence::Open));
  QCOMPARE(close->text(), QStringLiteral("Close recording"));
  QVERIFY(!close->isEnabled());
  QVERIFY(control<QFrame>(w, "file_frame")->isHidden());

  QVERIFY(w.open_recording(path));
  // The live stream's, which has stopped: the file's frames add none.
  const auto dropped = w.accumulator().dropped_frames();
  QVERIFY(w.has_recording());
  QVERIFY(!w.has_stream());
  QVERIFY(close->isEnabled());
  QVERIFY(!control<QFrame>(w, "file_frame")->isHidden());
  QCOMPARE(control<QComboBox>(w, "device_box")->currentText(), device);
  // The whole file, as fast as it goes: the last mean stays, and the end is said.
  auto* state = control<QLabel>(w, "file_label");
  // QTRY_COMPARE gives up after five seconds by default, about what the file would take in real
  // time.
  QTRY_COMPARE(state->text(), QStringLiteral("tone.flac  5.0 / 5.0 s  End of recording"));
  QCOMPARE(control<QProgressBar>(w, "prog_bar")->value(), 100);
  // The tone lies at bin 421.38, and bin 421 is at 1233.40 Hz, 1.1 Hz away. Passing therefore
  // needs a peak placed between the bins.
  QTRY_VERIFY(std::abs(loudest(w) - 1234.5) < 0.05);
  QCOMPARE(w.accumulator().dropped_frames(), dropped);
  QCOMPARE(w.fs(), kRate);
  QVERIFY(control<QLabel>(w, "res_label")->text().startsWith(QStringLiteral("FFT: 16,384 ")));

  // A new frame length measures the file again from its first sample.
  control<QSlider>(w, "fft_slider")->setValue(13);
  QTRY_VERIFY(state->text().endsWith(QStringLiteral("End of recording")));
  // 2^13 = 8192: this trace can come only from the second pass, since the first used frames of
  // 16384.
  QTRY_COMPARE(w.current_trace().fft_len, 8192);

  close->trigger();
  QVERIFY(!w.has_recording());
  QVERIFY(control<QFrame>(w, "file_frame")->isHidden());
  QVERIFY(!close->isEnabled());
  // Closing the file brings the live input back without any further action by the user.
  QTRY_VERIFY(w.has_stream());
  QCOMPARE(fake->last_device, 0);
}

void RecordingTest::theChannelChoiceMeasuresThatChannel() {
  const QString path = QDir(home_).filePath(QStringLiteral("two.wav"));
  write_stereo(path, 3 * kRate);
  AudioAnalyzer w(one_device());
  control<QSlider>(w, "fft_slider")->setValue(12);
  QVERIFY(w.open_recording(path));
  auto* channels = control<QComboBox>(w, "channel_box");
  QCOMPARE(channels->count(), 2);
  QCOMPARE(channels->currentText(), QStringLiteral("1"));
  QVERIFY(channels->isEnabled());
  // With a span of 1500 the view is 500 to 3500 Hz and holds both tones, so only the choice of
  // channel decides which one is read.
  control<QLineEdit>(w, "center_input")->setText(QStringLiteral("2000"));
  control<QLineEdit>(w, "span_input")->setText(QStringLiteral("1500"));
  QTRY_VERIFY(control<QLabel>(w, "file_label")->text().endsWith(QStringLiteral("End of recording")));
  QTRY_VERIFY(std::abs(loudest(w) - 1000.0) < 1.0);
  // Index 1 is the second channel; the entries are labelled from 1.
  channels->setCurrentIndex(1);
  QTRY_VERIFY(control<QLabel>(w, "file_label")->text().endsWith(QStringLiteral("End of recording")));
  QTRY_VERIFY(std::abs(loudest(w) - 3000.0) < 1.0);
}

void RecordingTest::badFilesAreRefusedAndChangeNothing() {
  const QDir dir(home_);
  QFile(dir.filePath(QStringLiteral("words.wav"))).open(QIODevice::WriteOnly);
  {
    // The inner scope closes the file, so its text is on disk before the window tries to open it.
    QFile words(dir.filePath(QStringLiteral("words.wav")));
    QVERIFY(words.open(QIODevice::WriteOnly));
    words.write("no sound in here\n");
  }
  // A valid file, refused for its length alone: with no stored settings a frame is 262144 samples.
  write_flac(dir.filePath(QStringLiteral("short.flac")), tone(3000, 1000.0, 0.5));
  const struct {
    const char* file;
    const char* says;
  } cases[] = {
      {"missing.flac", "No such file or directory"},
      {"words.wav", "Format not recognised"},
      {"short.flac", "it holds 3000 samples, fewer than one frame of 262144"},
  };
  auto fake = one_device();
  AudioAnalyzer w(fake);
  QTRY_VERIFY(w.has_stream());
  // Counted once the stream runs. The same count after each refusal shows that the live input was
  // not closed and opened again.
  const int opened = fake->opened;
  for (const auto& c : cases) {
    const QString path = dir.filePath(QString::fromLatin1(c.file));
    // Starts as true, so the check below fails if the call never sets it.
    bool result = true;
    // The refusal is shown in a modal box that would block the test, so the helper answers it and
    // returns what it saw.
    const auto seen = quenlit::testing::answer_modals([&] { result = w.open_recording(path); });
    QVERIFY2(!result, c.file);
    QCOMPARE(seen.size(), std::size_t{1});
    QCOMPARE(seen[0].title, QStringLiteral("Open recording"));
    QCOMPARE(seen[0].label, QStringLiteral("Could not open %1: %2").arg(QDir::toNativeSeparators(path),
                                                                        QString::fromLatin1(c.says)));
    QVERIFY(!w.has_recording());
    QVERIFY(w.has_stream());
    QCOMPARE(fake->opened, opened);
    QVERIFY(control<QFrame>(w, "file_frame")->isHidden());
  }
}

void RecordingTest::recordAudioIsStoredOnlyWhileOn() {
  const QString ini = QDir(home_).filePath(QStringLiteral("Quenlit.ini"));
  const auto stored = [&] { return QSettings(ini, QSettings::IniFormat).value(QStringLiteral("record_audio")); };
  {
    AudioAnalyzer w(one_device());
    auto* record = control<QCheckBox>(w, "record_cb");
    QCOMPARE(record->text(), QStringLiteral("Record audio"));
    QVERIFY(!record->isChecked());
    w.close();
    // Checked while the window still exists, so it is close() that settles the settings, not the
    // destructor. An invalid value means that the key is absent.
    QVERIFY(!stored().isValid());
  }
  {
    AudioAnalyzer w(one_device());
    control<QCheckBox>(w, "record_cb")->setChecked(true);
    w.close();
    // An INI file holds text, so the value is compared as a string.
    QCOMPARE(stored().toString(), QStringLiteral("true"));
  }
  {
    AudioAnalyzer w(one_device());
    QVERIFY(control<QCheckBox>(w, "record_cb")->isChecked());
    control<QCheckBox>(w, "record_cb")->setChecked(false);
    w.close();
    // Switching off removes the key instead of storing "false".
    QVERIFY(!stored().isValid());
  }
}

void RecordingTest::aRunRecordsItsSamplesBesideItsCsv() {
#ifdef _WIN32
  QSKIP("the run's folder is in the user's Documents, which HOME does not move on Windows");
#endif
  AudioAnalyzer w(one_device(paced_sawtooth()));
  // 2^12 = 4096 equals the period of the sawtooth, which is what lets the first sample reveal the
  // frame alignment below.
  control<QSlider>(w, "fft_slider")->setValue(12);
  control<QCheckBox>(w, "record_cb")->setChecked(true);
  QTRY_VERIFY(w.accumulator().latest());
  auto* log = control<QPushButton>(w, "log_btn");
  log->click();
  QVERIFY(log->isChecked());
  // At least 24000 samples, nearly six frames.
  QTRY_VERIFY(w.recorder().samples_written() >= kRate / 2);
  // The second click ends the run; the file is read and its length compared only after that.
  log->click();
  QVERIFY(!w.recorder().active());

  const QStringList csv = QDir(runs()).entryList({QStringLiteral("*.csv")});
  QCOMPARE(csv.size(), 1);
  // completeBaseName drops only the last suffix, so any other dots in the name are kept.
  const QString flac = QDir(runs()).filePath(QFileInfo(csv[0]).completeBaseName() + QStringLiteral(".flac"));
  QCOMPARE(QString::fromStdString(w.recorder().path()), flac);
  auto reader = SoundFileReader::open(QFile::encodeName(flac).toStdString());
  QVERIFY2(reader, reader ? "" : reader.error().c_str());
  QCOMPARE((*reader)->info().fs, kRate);
  QCOMPARE((*reader)->info().frames, w.recorder().samples_written());
  // The run's start, to the millisecond, in the file's own metadata.
  QFile text(QDir(runs()).filePath(csv[0]));
  QVERIFY(text.open(QIODevice::ReadOnly));
  const QString header = QString::fromUtf8(text.readAll());
  const QString start = QString::fromStdString((*reader)->info().start_utc);
  // The first 19 characters are the date and time down to the second, as in 2026-01-02T03:04:05,
  // without the fraction and the Z.
  QVERIFY2(start.endsWith(QLatin1Char('Z')) && header.contains(QStringLiteral("# start: ") + start.left(19)),
           qPrintable(start));
  // Frame-aligned: the file starts where a 4096-sample frame of the stream did.
  std::vector<float> first(2);
  QCOMPARE((*reader)->read(0, first.data(), first.size()), first.size());
  QCOMPARE(first[0], 0.0f);
  // A silent file would also begin with 0; one step of the sawtooth in the second sample rules
  // that out.
  QCOMPARE(first[1], 256.0f / 8388608.0f);
}

void RecordingTest::aRecordingThatCannotBeWrittenLeavesTheRunGoingOn() {
#ifdef _WIN32
  QSKIP("no file size limit on Windows");
#else
  // Float samples go to a float WAV of 192 kB a second; the run's CSV stays far below the limit.
  AudioAnalyzer w(one_device([](std::int64_t position, float* block, unsigned long frames) {
    std::this_thread::sleep_for(std::chrono::microseconds(frames * 1000000 / kRate));
    for (unsigned long i = 0; i < frames; ++i) {
      // Sample 0 is 1e-9 instead of 0, far below a 24-bit step of about 1.2e-7, so the values do
      // not fit 24-bit integers.
      block[i] = 0.3f * static_cast<float>(std::sin(0.1 * double(position + long(i)))) + 1e-9f;
    }
  }));
  control<QSlider>(w, "fft_slider")->setValue(14);
  control<QSlider>(w, "num_peaks_slider")->setValue(1);
  // The source advances 0.1 radian a sample: 0.1 * 48000 / (2 pi) is about 763.9 Hz.
  control<QLineEdit>(w, "center_input")->setText(QStringLiteral("764"));
  control<QLineEdit>(w, "span_input")->setText(QStringLiteral("100"));
  control<QCheckBox>(w, "record_cb")->setChecked(true);
  QTRY_VERIFY(w.accumulator().latest());
  // 60000 bytes are 15000 float samples, so the recording hits the limit after about 0.3 s.
  const quenlit::testing::FileSizeLimit limit(60000);
  QVERIFY(limit.ok());
  auto* log = control<QPushButton>(w, "log_btn");
  log->click();
  auto* line = control<QLabel>(w, "track_label");
  QTRY_VERIFY_WITH_TIMEOUT(line->text().contains(QStringLiteral("Record: cannot write ")), 10000);
  QVERIFY2(line->text().contains(QStringLiteral(".wav: File too large")), qPrintable(line->text()));
  // Measuring and logging go on.
  const QString before = line->text();
  // A changed line shows that tracking still refreshes after the failure, while the checks below
  // want Log still on and the message still in view.
  QTRY_VERIFY2(line->text() != before, qPrintable(before));
  QVERIFY2(log->isChecked(), qPrintable(line->text()));
  QVERIFY(line->text().contains(QStringLiteral("Record: cannot write ")));
  log->click();
#endif
}

int main(int argc, char** argv) {
  return quenlit::testing::run_isolated<RecordingTest>(argc, argv);
}

#include "recording_test.moc"
