#include "run/run_log.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "support/file_size_limit.h"

using namespace quenlit;

namespace {

// The error text of a call, nothing when it went well.
std::optional<std::string> error_of(const Status<>& done) {
  if (done) return std::nullopt;
  return done.error();
}

const QDateTime kStart(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC);

RunSettings audio_settings() {
  RunSettings s;
  s.program = "Quenlit 1.0";
  s.device = "Mic";
  s.fs = 48000;
  s.fft_len = 262144;
  s.avg = 10;
  s.estimator = "parabola";
  return s;
}

RunSettings lsb_settings() {
  RunSettings s = audio_settings();
  s.unit = kRfKhz;
  s.sideband = "LSB";
  s.nominal_khz = "5000";
  s.deviated_khz = "4999.9911";
  s.current_khz = "3615";
  s.center_hz = "500";
  return s;
}

std::string read_all(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return "<cannot read " + path.toStdString() + ">";
  return f.readAll().toStdString();
}

}  // namespace

TEST(RunRecords, TimesAreUtcToTheMillisecond) {
  using std::chrono::milliseconds;
  using std::chrono::system_clock;
  struct Case {
    QDateTime at;
    const char* text;
  } const cases[] = {
      {QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC), "1970-01-01T00:00:00.000Z"},
      {QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5, 678), Qt::UTC), "2025-01-02T03:04:05.678Z"},
      {QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999), Qt::UTC), "2024-02-29T23:59:59.999Z"},
      {QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 999), Qt::UTC), "1969-12-31T23:59:59.999Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utc_text(system_clock::time_point(milliseconds(c.at.toMSecsSinceEpoch()))), c.text);
  }
}

TEST(RunRecords, HeaderNamesEverythingTheReadingsDependOn) {
  const std::vector<std::string> audio = {
      "# Quenlit 1.0 measurement run",
      "# start: 2025-01-02T03:04:05Z",
      "# device: Mic",
      "# sample rate: 48000 Hz",
      "# frame length: 262144",
      "# bin width: 0.183105 Hz",
      "# Avg: 10",
      "# estimator: parabola",
      "# clock: +0.0000 ppm",
      "# mode: audio",
  };
  EXPECT_EQ(run_header(audio_settings(), kStart), audio);
  EXPECT_EQ(
      run_header(lsb_settings(), kStart).back(),
      "# mode: LSB, Nominal 5000 kHz, Deviated 4999.9911 kHz, Current 3615 kHz, Center 500 Hz");
  // A rig is said after the mode, and an offset in use within it.
  RunSettings rig = lsb_settings();
  rig.rig = "localhost:4532";
  rig.offset_hz = "-2.5";
  const std::vector<std::string> with_rig = run_header(rig, kStart);
  ASSERT_EQ(with_rig.size(), audio.size() + 1);
  EXPECT_EQ(with_rig[with_rig.size() - 2],
            "# mode: LSB, Nominal 5000 kHz, Deviated 4999.9911 kHz, Current 3615 kHz, Center 500 "
            "Hz, Offset -2.5 Hz");
  EXPECT_EQ(with_rig.back(), "# rig: rigctld at localhost:4532, its dial in Hz in dial_hz");
  EXPECT_EQ(run_change(lsb_settings(), rig, 1.0, "t"),
            "# changed at 1.000 s (t): mode LSB, Nominal 5000 kHz, Deviated 4999.9911 kHz, Current "
            "3615 kHz, Center 500 Hz -> LSB, Nominal 5000 kHz, Deviated 4999.9911 kHz, Current 3615 "
            "kHz, Center 500 Hz, Offset -2.5 Hz; rig none -> rigctld at localhost:4532");
  // A device name cannot break the file's lines.
  RunSettings odd = audio_settings();
  odd.device = "USB\nAudio";
  EXPECT_EQ(run_header(odd, kStart)[2], "# device: USB Audio");
}

TEST(RunRecords, ChangeLineNamesWhatChanged) {
  const std::string utc = "2025-01-02T03:04:17.345Z";
  RunSettings longer = audio_settings();
  longer.fft_len = 524288;
  RunSettings other = audio_settings();
  other.device = "Line";
  other.avg = 1;
  RunSettings recalibrated = lsb_settings();
  recalibrated.deviated_khz = "5000";
  RunSettings corrected = audio_settings();
  corrected.estimator = "exact";
  corrected.clock_ppm = -12.34567;
  struct Case {
    RunSettings before, after;
    const char* line;
  } const cases[] = {
      {audio_settings(), audio_settings(), ""},
      {audio_settings(), longer,
       "# changed at 12.345 s (2025-01-02T03:04:17.345Z): frame length 262144 -> 524288; bin width "
       "0.183105 Hz -> 0.091553 Hz"},
      {audio_settings(), other,
       "# changed at 12.345 s (2025-01-02T03:04:17.345Z): device Mic -> Line; Avg 10 -> 1"},
      {audio_settings(), corrected,
       "# changed at 12.345 s (2025-01-02T03:04:17.345Z): estimator parabola -> exact; clock "
       "+0.0000 ppm -> -12.3457 ppm"},
      {audio_settings(), lsb_settings(),
       "# changed at 12.345 s (2025-01-02T03:04:17.345Z): mode audio -> LSB, Nominal 5000 kHz, "
       "Deviated 4999.9911 kHz, Current 3615 kHz, Center 500 Hz"},
      {lsb_settings(), recalibrated,
       "# changed at 12.345 s (2025-01-02T03:04:17.345Z): mode LSB, Nominal 5000 kHz, Deviated "
       "4999.9911 kHz, Current 3615 kHz, Center 500 Hz -> LSB, Nominal 5000 kHz, Deviated 5000 "
       "kHz, "
       "Current 3615 kHz, Center 500 Hz"},
  };
  for (const Case& c : cases) EXPECT_EQ(run_change(c.before, c.after, 12.345, utc), c.line);
}

TEST(RunRecords, OneRowPerListedPeakWithItsTextAsListed) {
  const std::string utc = "2025-01-02T03:04:06.500Z";
  const std::vector<std::string> entries = {"1000.013", "750.025"};
  const std::vector<Peak> peaks = {{1000.0126, -20.004, 0.00123}, {750.0249, -31.5551}};
  // The uncertainty in Hz to two digits; empty where it is not known.
  EXPECT_EQ(run_rows(utc, 1.5, entries, peaks, kAudioHz),
            "2025-01-02T03:04:06.500Z,1.500,1,1000.013,Hz,-20.00,0.0012,\n"
            "2025-01-02T03:04:06.500Z,1.500,2,750.025,Hz,-31.56,,\n");
  // In Hz in RF mode too, where the frequency is in kHz.
  EXPECT_EQ(run_rows(utc, 0.0004, {"3615.000135"}, {{3615.0001349, -7.0, 2.5e-6}}, kRfKhz),
            "2025-01-02T03:04:06.500Z,0.000,1,3615.000135,kHz,-7.00,0.0025,\n");
  // The rig's dial, the same for every peak of the spectrum.
  EXPECT_EQ(run_rows(utc, 1.5, entries, peaks, kRfKhz, "3614500"),
            "2025-01-02T03:04:06.500Z,1.500,1,1000.013,kHz,-20.00,1.2,3614500\n"
            "2025-01-02T03:04:06.500Z,1.500,2,750.025,kHz,-31.56,,3614500\n");
  EXPECT_EQ(run_rows(utc, 1.0, {}, {}, kAudioHz), "");
}

TEST(RunLog, NamesTheFileForTheStartAndNeverOverwrites) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString folder = tmp.filePath(QStringLiteral("Documents/Quenlit"));  // made when missing
  const QStringList names = {QStringLiteral("quenlit-20250102-030405Z.csv"),
                             QStringLiteral("quenlit-20250102-030405Z-2.csv"),
                             QStringLiteral("quenlit-20250102-030405Z-3.csv")};
  for (int i = 0; i < 3; ++i) {
    RunLog log;
    ASSERT_EQ(error_of(log.open(folder, kStart, {"# run " + std::to_string(i)})), std::nullopt);
    EXPECT_EQ(log.path(), QDir(folder).filePath(names[i]));
    EXPECT_EQ(error_of(log.append("row " + std::to_string(i) + "\n")), std::nullopt);
    EXPECT_EQ(error_of(log.close()), std::nullopt);
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(read_all(QDir(folder).filePath(names[i])),
              "# run " + std::to_string(i) + "\nutc,elapsed_s,rank,frequency,unit,level_db,u_hz,dial_hz\nrow " +
                  std::to_string(i) + "\n");
  }
}

// A folder whose parent is a file fails for every user, root included.
TEST(RunLog, FolderUnderAFileIsAnError) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  QFile blocker(tmp.filePath(QStringLiteral("Documents")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const QString folder = tmp.filePath(QStringLiteral("Documents/Quenlit"));
  RunLog log;
  EXPECT_EQ(error_of(log.open(folder, kStart, {})),
            "Log: cannot write " + QDir::toNativeSeparators(folder).toStdString() +
                ": Not a directory");
  EXPECT_FALSE(log.is_open());
}

// Windows folders have no POSIX write permission to take away (a read-only
// attribute does not stop writing into a folder).
#ifndef _WIN32
TEST(RunLog, ReadOnlyFolderIsAnError) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  ASSERT_TRUE(QFile::setPermissions(tmp.path(), QFile::ReadOwner | QFile::ExeOwner));
  RunLog log;
  const auto error = error_of(log.open(tmp.path(), kStart, {}));
  QFile::setPermissions(tmp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_EQ(error, "Log: cannot write " +
                       QDir(tmp.path()).filePath(run_file_name(kStart)).toStdString() +
                       ": Permission denied");
}
#endif  // _WIN32

// Windows has no file size limit to make a write fail this way.
#ifndef _WIN32
// A file that cannot grow (here a file size limit, as a full disk would do)
// ends the log; what was written before is whole lines, the record that did
// not fit is gone entirely, and nothing after it is written.
TEST(RunLog, FailedWriteLeavesTheRecordsBeforeIt) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  RunLog log;
  ASSERT_EQ(error_of(log.open(tmp.path(), kStart, {"# header"})), std::nullopt);
  const std::string header = "# header\nutc,elapsed_s,rank,frequency,unit,level_db,u_hz,dial_hz\n";
  const std::string record = "2025-01-02T03:04:06.500Z,1.500,1,1000.013,Hz,-20.00\n";

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = header.size() + 2 * record.size() + record.size() / 2;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // Handed over at once; the writer finds out.
  EXPECT_EQ(error_of(log.append(record)), std::nullopt);
  EXPECT_EQ(error_of(log.append(record)), std::nullopt);
  EXPECT_EQ(error_of(log.append(record)), std::nullopt);  // half of it fits
  EXPECT_EQ(error_of(log.append(record)), std::nullopt);  // comes too late to be written
  log.drain();
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_TRUE(log.is_open());
  EXPECT_EQ(error_of(log.check()), "Log: cannot write " + log.path().toStdString() + ": File too large");
  EXPECT_FALSE(log.is_open());
  EXPECT_EQ(error_of(log.check()), std::nullopt);  // said once
  EXPECT_EQ(read_all(log.path()), header + record + record);
  EXPECT_NE(error_of(log.append(record)), std::nullopt);
}

using quenlit::testing::FileSizeLimit;

// One press of the button on a full disk used to leave an empty file behind
// each time; the folders made for it go too, and those that were there stay.
TEST(RunLog, HeaderThatCannotBeWrittenLeavesNothing) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  ASSERT_TRUE(QDir().mkpath(tmp.filePath(QStringLiteral("kept"))));
  for (const QString& relative : {QStringLiteral("kept"), QStringLiteral("Documents/Quenlit")}) {
    SCOPED_TRACE(relative.toStdString());
    const QString folder = tmp.filePath(relative);
    std::optional<std::string> error;
    QString path;
    {
      const FileSizeLimit limit(10);
      ASSERT_TRUE(limit.ok());
      RunLog log;
      for (int press = 0; press < 3; ++press) error = error_of(log.open(folder, kStart, {"# header"}));
      path = log.path();
      EXPECT_FALSE(log.is_open());
    }
    EXPECT_EQ(error, "Log: cannot write " + path.toStdString() + ": File too large");
    EXPECT_FALSE(QFileInfo::exists(path));
  }
  EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{QStringLiteral("kept")});
  EXPECT_TRUE(QDir(tmp.filePath(QStringLiteral("kept"))).isEmpty());
}

// Past a file size limit the system ends the program with SIGXFSZ unless it is
// ignored; ignored, the write fails like any other and the file keeps whole rows.
TEST(RunLogDeathTest, FileSizeLimitEndsTheRunNotTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const std::string header = "# header\nutc,elapsed_s,rank,frequency,unit,level_db,u_hz,dial_hz\n";
  const std::string record = "2025-01-02T03:04:06.500Z,1.500,1,1000.013,Hz,-20.00\n";
  const auto run = [&] {
    std::signal(SIGXFSZ, SIG_DFL);  // as a program starts
    ignore_file_size_signal();
    RunLog log;
    if (error_of(log.open(tmp.path(), kStart, {"# header"}))) std::_Exit(2);
    rlimit small{};
    getrlimit(RLIMIT_FSIZE, &small);
    small.rlim_cur = header.size() + record.size() + record.size() / 2;
    setrlimit(RLIMIT_FSIZE, &small);
    (void)log.append(record);
    (void)log.append(record);
    const auto error = error_of(log.close());
    const bool whole = read_all(log.path()) == header + record;
    tmp.remove();
    std::_Exit(error && error->ends_with(": File too large") && whole ? 0 : 3);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

// Rows written on into a file whose folder has gone reach nobody: the run
// ends at the next write, in the words of any other failed write.
TEST(RunLog, FolderDeletedOrMovedMidRunEndsTheLog) {
  struct Case {
    const char* what;
    bool (*take_away)(const QString& folder);
  } const cases[] = {
      {"deleted", [](const QString& folder) { return QDir(folder).removeRecursively(); }},
      {"moved", [](const QString& folder) { return QDir().rename(folder, folder + "-moved"); }},
  };
  const std::string record = "2025-01-02T03:04:06.500Z,1.500,1,1000.013,Hz,-20.00\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString folder = tmp.filePath(QStringLiteral("Quenlit"));
    RunLog log;
    ASSERT_EQ(error_of(log.open(folder, kStart, {"# header"})), std::nullopt);
    EXPECT_EQ(error_of(log.append(record)), std::nullopt);
    log.drain();
    EXPECT_EQ(error_of(log.check()), std::nullopt);

    ASSERT_TRUE(c.take_away(folder));
    EXPECT_EQ(error_of(log.append(record)), std::nullopt);  // the writer finds out
    log.drain();
    EXPECT_EQ(error_of(log.check()),
              "Log: cannot write " + log.path().toStdString() + ": No such file or directory");
    EXPECT_FALSE(log.is_open());
  }
}

// A write the disk takes only part of returns a short count, and Qt then says
// "Unknown error"; asked for the rest, the system says why.
TEST(WriteWhole, SaysTheSystemsReason) {
  QFile full(QStringLiteral("/dev/full"));
  if (full.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    EXPECT_EQ(write_whole(full, "row\n"), QStringLiteral("No space left on device"));
  }
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  QFile file(tmp.filePath(QStringLiteral("part")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
  const FileSizeLimit limit(10);
  ASSERT_TRUE(limit.ok());
  EXPECT_EQ(write_whole(file, std::string(100, 'x')), QStringLiteral("File too large"));
  EXPECT_EQ(write_whole(file, ""), std::nullopt);
}
#endif  // _WIN32
