/*
 * Builds the text of a run's CSV and writes it to a file that a helper thread syncs to the disk.
 * The free functions only return strings; open() makes the file and passes the header through
 * append(), the path of later records too. append() raises sync_due_ under sync_mutex_, and
 * run_sync() answers it with a sync of its own copy of the descriptor. A failed sync comes back
 * through sync_error_, which the next append() or close() reports.
 */
#include "display/run_log.h"

#include <QDir>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "analysis/text_format.h"
#include "display/reference.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quenlit {

namespace {

// One line, whatever a device name holds.
std::string one_line(std::string s) {
  // A line break inside a name would start a new line without the leading "#", and a CSV reader
  // would take it for a row.
  for (char& c : s) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return s;
}

// The cast keeps the division from being an integer one: 48000 Hz over 262144 points gives
// "0.183105 Hz", not 0.
std::string bin_width_text(const RunSettings& s) {
  return s.fft_len > 0 ? format_fixed(static_cast<double>(s.fs) / s.fft_len, 6) + " Hz" : "-";
}

std::string clock_text(const RunSettings& s) { return signed_fixed(s.clock_ppm, 4) + " ppm"; }

// The RF fields go in as typed, so in RF mode "14100" and "14100.0" count as different in
// run_change(); in audio mode they are left out, and editing them changes nothing.
std::string mode_text(const RunSettings& s) {
  if (!s.rf_mode) return "audio";
  return one_line(s.sideband + ", Nominal " + s.nominal_khz + " kHz, Deviated " + s.deviated_khz +
                  " kHz, Current " + s.current_khz + " kHz, Center " + s.center_hz + " Hz");
}

// Data only: the file's own descriptor stays with the GUI thread.
int dup_fd(int fd) {
#ifdef _WIN32
  return _dup(fd);
#else
  // The copy refers to the same open file, so syncing it covers what file_ wrote, while each side
  // closes its own descriptor.
  return ::dup(fd);
#endif
}

int sync_fd(int fd) {
#if defined(_WIN32)
  return _commit(fd);
#elif defined(__APPLE__)
  return ::fsync(fd);
#else
  return ::fdatasync(fd);
#endif
}

std::string cannot_write(const QString& path, const QString& reason) {
  return ("Log: cannot write " + QDir::toNativeSeparators(path) + ": " + reason).toStdString();
}

QString system_reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

void close_fd(int fd) {
#ifdef _WIN32
  _close(fd);
#else
  ::close(fd);
#endif
}

}  // namespace

std::string utc_text(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // floor rounds towards the past, so even a time before 1970 leaves a time of day that is not
  // negative.
  const auto ms = floor<milliseconds>(t);
  const auto day = floor<days>(ms);
  const year_month_day date{day};
  const hh_mm_ss time{ms - day};
  // The text takes 24 characters and its terminator for a four-digit year.
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
                static_cast<int>(time.subseconds().count()));
  return text;
}

std::vector<std::string> run_header(const RunSettings& s, const QDateTime& start_utc) {
  return {
      "# " + one_line(s.program) + " measurement run",
      "# start: " + start_utc.toUTC().toString(Qt::ISODate).toStdString(),
      "# device: " + one_line(s.device),
      "# sample rate: " + std::to_string(s.fs) + " Hz",
      "# frame length: " + std::to_string(s.fft_len),
      "# bin width: " + bin_width_text(s),
      "# Avg: " + std::to_string(s.avg),
      "# estimator: " + one_line(s.estimator),
      "# clock: " + clock_text(s),
      "# mode: " + mode_text(s),
  };
}

// Compares the texts as they would be written, not the raw values, so a clock change too small for
// four decimals is not listed. A new sample rate at the same frame length lists the bin width as
// well. The result has no newline, which the caller adds before append().
std::string run_change(const RunSettings& before, const RunSettings& after, double elapsed_s,
                       const std::string& utc) {
  std::string changes;
  const auto add = [&](const char* what, const std::string& from, const std::string& to) {
    if (from == to) return;
    if (!changes.empty()) changes += "; ";
    changes += std::string(what) + " " + from + " -> " + to;
  };
  add("device", one_line(before.device), one_line(after.device));
  add("sample rate", std::to_string(before.fs) + " Hz", std::to_string(after.fs) + " Hz");
  add("frame length", std::to_string(before.fft_len), std::to_string(after.fft_len));
  add("bin width", bin_width_text(before), bin_width_text(after));
  add("Avg", std::to_string(before.avg), std::to_string(after.avg));
  add("estimator", one_line(before.estimator), one_line(after.estimator));
  add("clock", clock_text(before), clock_text(after));
  add("mode", mode_text(before), mode_text(after));
  if (changes.empty()) return {};
  return "# changed at " + format_fixed(elapsed_s, 3) + " s (" + utc + "): " + changes;
}

std::string run_rows(const std::string& utc, double elapsed_s,
                     const std::vector<std::string>& entries, const std::vector<Peak>& peaks,
                     bool rf_mode) {
  const std::string lead = utc + "," + format_fixed(elapsed_s, 3) + ",";
  const char* unit = rf_mode ? ",kHz," : ",Hz,";
  std::string out;
  // The 32 is room for what follows the lead in a row; a longer row costs only a reallocation.
  out.reserve(entries.size() * (lead.size() + 32));
  // Entry i belongs to peak i; the shorter list ends the rows. Entries go in unquoted, so they
  // must hold no comma.
  for (std::size_t i = 0; i < entries.size() && i < peaks.size(); ++i) {
    out += lead + std::to_string(i + 1) + "," + entries[i] + unit + format_fixed(peaks[i].db, 2) +
           "\n";
  }
  return out;
}

QString run_file_name(const QDateTime& start_utc, int choice) {
  QString name = QStringLiteral("quenlit-") +
                 start_utc.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss")) + QLatin1Char('Z');
  // Two runs started within one second share the stamp; the second becomes
  // quenlit-20250102-030405Z-2.csv.
  if (choice > 1) name += QLatin1Char('-') + QString::number(choice);
  return name + QStringLiteral(".csv");
}

// The helper must be joined here, as destroying a running std::thread ends the program.
RunLog::~RunLog() { close(); }

std::optional<std::string> RunLog::open(const QString& folder, const QDateTime& start_utc,
                                        const std::vector<std::string>& header) {
  // Ends an earlier run and drops its sync error; a caller who wants that text calls close()
  // first.
  close();
  if (folder.isEmpty())
    return fail(QStringLiteral("Quenlit"), QStringLiteral("no documents folder"));
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(folder.toStdU16String()), ec);
  if (ec) return fail(folder, QString::fromStdString(ec.message()));

  // A name that is taken is never opened: the next choice is tried instead.
  const QDir dir(folder);
  for (int choice = 1;; ++choice) {
    file_.setFileName(dir.filePath(run_file_name(start_utc, choice)));
    // Unbuffered: every record goes to the system in the write that takes it.
    if (file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) break;
    // When the open failed though no such file exists, the cause is not the name, and trying
    // further names would not help.
    if (!file_.exists() || choice == 999) return fail(file_.fileName(), file_.errorString());
  }
  written_ = 0;
  // Before the header is appended: start_sync() clears sync_due_, and would otherwise wipe out the
  // header's own request.
  start_sync();
  std::string text;
  for (const std::string& line : header) text += line + "\n";
  return append(text + kRunColumns + "\n");
}

std::optional<std::string> RunLog::append(const std::string& text) {
  if (!file_.isOpen()) return fail(file_.fileName(), QStringLiteral("the file is closed"));
  // An error from syncing an earlier record surfaces here, before this one is written.
  if (const int e = sync_error_.load()) return fail(file_.fileName(), system_reason(e));
  const auto size = static_cast<qint64>(text.size());
  // A write that took part of the record says why only when asked for the rest.
  qint64 done = 0;
  for (qint64 n = 0; done < size; done += n) {
    n = file_.write(text.data() + done, size - done);
    // Leaves before a negative n reaches done, and a write of 0 bytes cannot loop for ever.
    if (n <= 0) break;
  }
  if (done != size) {
    // Read before resize() and close(), which can reset the file's error.
    const QString reason = file_.error() != QFileDevice::NoError
                               ? file_.errorString()
                               : QStringLiteral("nothing was written");
    // Part of the record may be in: the file ends with the last whole one.
    file_.resize(written_);
    return fail(file_.fileName(), reason);
  }
  written_ += size;
  {
    // Set under the mutex, so the wake-up cannot fall between the helper's check of the flag and
    // its wait.
    std::lock_guard lock(sync_mutex_);
    sync_due_ = true;
  }
  sync_cv_.notify_one();
  return std::nullopt;
}

std::optional<std::string> RunLog::close() {
  // Joining first means the final sync has run and stored its result before sync_error_ is read
  // below.
  stop_sync();
  if (!file_.isOpen()) return std::nullopt;
  file_.close();
  // Taken and zeroed in one step, so the error is reported once and does not carry over to the
  // next file.
  if (const int e = sync_error_.exchange(0))
    return cannot_write(file_.fileName(), system_reason(e));
  return std::nullopt;
}

std::optional<std::string> RunLog::fail(const QString& path, const QString& reason) {
  // The result of close() is dropped: the reason passed in is the one reported.
  close();
  return cannot_write(path, reason);
}

void RunLog::start_sync() {
  const int fd = dup_fd(file_.handle());
  if (fd < 0) return;  // no syncing; the system writes the data back in its own time
  // No helper runs yet, so these need no lock.
  sync_due_ = false;
  sync_stop_ = false;
  sync_error_.store(0);
  // The helper owns fd from here on and closes it when it ends.
  sync_thread_ = std::thread(&RunLog::run_sync, this, fd);
}

void RunLog::stop_sync() {
  // False both before a start and after a join, so close() may be called repeatedly.
  if (!sync_thread_.joinable()) return;
  {
    std::lock_guard lock(sync_mutex_);
    sync_stop_ = true;
  }
  sync_cv_.notify_one();
  sync_thread_.join();
}

// Records that arrive while a sync runs are taken by the next one.
void RunLog::run_sync(int fd) {
  std::unique_lock lock(sync_mutex_);
  for (;;) {
    sync_cv_.wait(lock, [&] { return sync_due_ || sync_stop_; });
    // Copied before the sync: a stop that arrives during it is seen only on the next turn, which
    // syncs once more and so covers records written meanwhile.
    const bool stop = sync_stop_;
    sync_due_ = false;
    // The lock is free during the sync, so append() does not wait for the disk.
    lock.unlock();
    // errno belongs to this thread, so it is passed on as a value.
    if (sync_fd(fd) != 0) sync_error_.store(errno);
    lock.lock();
    if (stop) break;
  }
  close_fd(fd);
}

}  // namespace quenlit
