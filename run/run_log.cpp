/*
 * Builds the text of a run's CSV files and writes it from a background thread, so that callers do
 * not wait for the disk. open or open_file creates a new file, begin writes and syncs the first
 * lines on the caller's thread and then starts the writer, append queues records, and run_writer
 * writes and syncs them in batches. A failure comes back through failed_ and reason_, picked up by
 * check() or close(). mutex_ guards the queue and the stop and busy flags; from begin until the
 * join in close(), writing to the file is the writer thread's job.
 */
#include "run/run_log.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "analysis/text_format.h"
#include "trace/reference.h"

#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quenlit {

namespace {

// One line, whatever a device name holds.
std::string one_line(std::string s) {
  // A line break inside a name would start a line without the leading "#", which would read as a
  // row of data.
  for (char& c : s) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return s;
}

std::string bin_width_text(const RunSettings& s) {
  // 48000 Hz over 65536 samples gives "0.732422 Hz". The "-" avoids a division by zero when there
  // is no frame length.
  return s.fft_len > 0 ? format_fixed(static_cast<double>(s.fs) / s.fft_len, 6) + " Hz" : "-";
}

std::string clock_text(const RunSettings& s) { return signed_fixed(s.clock_ppm, 4) + " ppm"; }

std::string mode_text(const RunSettings& s) {
  if (!s.unit.is_rf()) return "audio";
  std::string text = s.sideband + ", Nominal " + s.nominal_khz + " kHz, Deviated " +
                     s.deviated_khz + " kHz, Current " + s.current_khz + " kHz, Center " +
                     s.center_hz + " Hz";
  // Said only where it is in use, so that the line reads as it always has.
  if (!s.offset_hz.empty() && s.offset_hz != "0") text += ", Offset " + s.offset_hz + " Hz";
  return one_line(text);
}

std::string rig_text(const RunSettings& s) {
  // "none" gives run_change something to print on either side when a rig is connected or dropped.
  return s.rig.empty() ? std::string("none") : "rigctld at " + one_line(s.rig);
}

// Returns 0 on success. On failure the reason is in errno, which the callers read before calling
// anything else. fdatasync leaves out metadata that is not needed to read the data back.
int sync_fd(int fd) {
#if defined(_WIN32)
  return _commit(fd);
#elif defined(__APPLE__)
  return ::fsync(fd);
#else
  return ::fdatasync(fd);
#endif
}

Status<> cannot_write(const QString& path, const QString& reason) {
  return Status<>::failure(
      ("Log: cannot write " + QDir::toNativeSeparators(path) + ": " + reason).toStdString());
}

// Also on the writer thread, where strerror is not safe.
QString system_reason(int error) {
  return QString::fromStdString(std::generic_category().message(error));
}

// The folders from `folder` up that do not exist yet, deepest first.
std::vector<std::filesystem::path> missing_folders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  std::error_code ec;
  // With /a existing and /a/b/c asked for, this yields /a/b/c, then /a/b. The walk ends at the
  // first folder that exists, at an error, or at the empty parent of a relative path.
  for (std::filesystem::path p = folder; !p.empty() && !std::filesystem::exists(p, ec) && !ec;
       p = p.parent_path()) {
    missing.push_back(p);
    // A root is its own parent, so without this the loop would not end.
    if (p == p.parent_path()) break;
  }
  return missing;
}

// Takes away the folders a failed open made; any that something else has
// filled since stays.
void remove_folders(const std::vector<std::filesystem::path>& folders) {
  std::error_code ec;
  for (const std::filesystem::path& p : folders) {
    if (!std::filesystem::is_directory(p, ec)) continue;  // not made after all
    // The list is deepest first, so a child is gone before its parent is tested. Once a folder has
    // to stay, its parents are not empty either, and the rest is left alone.
    if (!std::filesystem::is_empty(p, ec) || ec) break;
    std::filesystem::remove(p, ec);
  }
}

}  // namespace

// With the signal ignored, a write beyond the process's file size limit fails with an error that
// write_whole can report, instead of ending the program. The setting holds for the whole process.
void ignore_file_size_signal() {
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

// A write may take less than it was given, so the loop goes on from where the last one stopped.
// Empty data succeeds without a write.
std::optional<QString> write_whole(QFileDevice& file, std::string_view data) {
  const auto size = static_cast<qint64>(data.size());
  qint64 done = 0;
  for (qint64 n = 0; done < size; done += n) {
    n = file.write(data.data() + done, size - done);
    if (n <= 0) break;
  }
  if (done == size) return std::nullopt;
  // A write that returns 0 need not set an error, hence the text of its own.
  return file.error() != QFileDevice::NoError ? file.errorString()
                                              : QStringLiteral("nothing was written");
}

std::optional<QString> sync_to_disk(QFileDevice& file) {
  // Qt's own buffer has to reach the system first; the sync covers only what the system already
  // holds.
  if (!file.flush()) return file.errorString();
  if (sync_fd(file.handle()) != 0) return system_reason(errno);
  return std::nullopt;
}

std::string utc_text(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // floor rounds down for times before 1970 as well: 1 ms before the epoch falls on the previous
  // day at 23:59:59.999, where truncation would give a negative time of day.
  const auto ms = floor<milliseconds>(t);
  const auto day = floor<days>(ms);
  const year_month_day date{day};
  const hh_mm_ss time{ms - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
                static_cast<int>(time.subseconds().count()));
  return text;
}

std::vector<std::string> run_header(const RunSettings& s, const QDateTime& start_utc) {
  std::vector<std::string> header{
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
  // The line is left out without a rig, unlike in run_change, where "none" is printed.
  if (!s.rig.empty()) {
    header.push_back("# rig: " + rig_text(s) + ", its dial in Hz in dial_hz");
  }
  return header;
}

std::string run_change(const RunSettings& before, const RunSettings& after, double elapsed_s,
                       const std::string& utc) {
  std::string changes;
  // Compares the values as printed. One setting can show up twice: a new sample rate changes the
  // bin width too, and both are listed, separated by "; ".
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
  add("rig", rig_text(before), rig_text(after));
  if (changes.empty()) return {};
  return "# changed at " + format_fixed(elapsed_s, 3) + " s (" + utc + "): " + changes;
}

std::string run_rows(const std::string& utc, double elapsed_s,
                     const std::vector<std::string>& entries, const std::vector<Peak>& peaks,
                     AxisUnit unit, const std::string& dial_hz) {
  // Every row of one mean starts with the same time and elapsed seconds, which is how its rows can
  // be put together again.
  const std::string lead = utc + "," + format_fixed(elapsed_s, 3) + ",";
  const std::string unit_cell = std::string(",").append(unit.name) + ",";
  std::string out;
  // The 32 is an estimate for the rest of a row; a longer row just makes the string grow.
  out.reserve(entries.size() * (lead.size() + 32));
  // Stops at the shorter of the two lists, so a text without its peak gives no row. The rank
  // written is i + 1.
  for (std::size_t i = 0; i < entries.size() && i < peaks.size(); ++i) {
    out += lead + std::to_string(i + 1) + "," + entries[i] + unit_cell + format_fixed(peaks[i].db, 2) +
           "," + format_uncertainty(peaks[i].u * unit.hz_per_unit) + "," + dial_hz + "\n";
  }
  return out;
}

QString run_file_name(const QDateTime& start_utc, int choice) {
  QString name = QStringLiteral("quenlit-") +
                 start_utc.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss")) + QLatin1Char('Z');
  // Choice 1 adds nothing, choice 2 puts "-2" before ".csv".
  if (choice > 1) name += QLatin1Char('-') + QString::number(choice);
  return name + QStringLiteral(".csv");
}

// Writes out what is queued and joins the thread; destroying a std::thread that is still joinable
// would end the program.
RunLog::~RunLog() { (void)close(); }

Status<> RunLog::open(const QString& folder, const QDateTime& start_utc,
                      const std::vector<std::string>& header) {
  close();
  if (folder.isEmpty()) {
    return cannot_write(QStringLiteral("Quenlit"), QStringLiteral("no documents folder"));
  }
  // Passed as UTF-16 so that letters outside ASCII survive on every platform.
  const std::filesystem::path folder_path(folder.toStdU16String());
  // A run that cannot start leaves nothing behind, not even its folder.
  const std::vector<std::filesystem::path> made = missing_folders(folder_path);
  std::error_code ec;
  std::filesystem::create_directories(folder_path, ec);
  if (ec) {
    // create_directories may have made the upper folders before it failed further down.
    remove_folders(made);
    return cannot_write(folder, QString::fromStdString(ec.message()));
  }

  // A name that is taken is never opened: the next choice is tried instead.
  const QDir dir(folder);
  for (int choice = 1;; ++choice) {
    file_.setFileName(dir.filePath(run_file_name(start_utc, choice)));
    // Unbuffered: every record goes to the system in the write that takes it.
    if (file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) break;
    // NewOnly fails on an existing file, and that alone is worth another name. If no such file
    // exists, the cause lies elsewhere, such as a folder that cannot be written, and further names
    // would fail as well. 999 bounds the search.
    if (!file_.exists() || choice == 999) {
      Status<> error = cannot_write(file_.fileName(), file_.errorString());
      remove_folders(made);
      return error;
    }
  }
  std::string text;
  for (const std::string& line : header) text += line + "\n";
  text += std::string(kRunColumns) + "\n";
  return begin(text, made);
}

// Tries the one path given, with no second choice, and adds no column line: the caller puts its
// own last in lines, as record_tracks does.
Status<> RunLog::open_file(const QString& path, const std::vector<std::string>& lines) {
  close();
  file_.setFileName(path);
  if (!file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
    return cannot_write(path, file_.errorString());
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return begin(text, {});
}

Status<> RunLog::begin(const std::string& text,
                       const std::vector<std::filesystem::path>& made) {
  path_ = file_.fileName();
  // The header is written here, so that a file that takes nothing fails at once.
  written_ = 0;
  // written_ has to be 0 by now, because write_record cuts the file back to it on failure.
  std::optional<QString> reason = write_record(text);
  if (!reason && sync_fd(file_.handle()) != 0) reason = system_reason(errno);
  if (reason) {
    // The file is this run's own, made just now: an empty one would only
    // mislead, one per press of the button.
    file_.remove();
    // Comes after the file is removed, since remove_folders keeps a folder that still holds
    // something.
    remove_folders(made);
    return cannot_write(path_, *reason);
  }
  open_ = true;
  // No lock is needed for these resets: the writer of an earlier file was joined in close(), and
  // the new one starts below.
  queue_.clear();
  busy_ = false;
  stop_ = false;
  failed_.store(false);
  writer_ = std::thread(&RunLog::run_writer, this);
  return Done{};
}

// Success means queued, not written. A write that fails later is returned by a following append,
// check or close.
Status<> RunLog::append(std::string text) {
  if (!open_) return cannot_write(path_, QStringLiteral("the file is closed"));
  if (Status<> state = check(); !state) return state;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(text));
  }
  wake_.notify_one();
  return Done{};
}

// A failure is returned once: close() clears open_, after which check() reports success and
// append() says that the file is closed.
Status<> RunLog::check() {
  if (!open_ || !failed_.load(std::memory_order_acquire)) return Done{};
  return close();
}

void RunLog::drain() {
  std::unique_lock lock(mutex_);
  // An empty queue is not enough, because the writer empties it before it writes the batch; busy_
  // covers that time.
  idle_.wait(lock, [&] { return queue_.empty() && !busy_; });
}

Status<> RunLog::close() {
  if (!open_) return Done{};
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so the writer cannot miss it between testing its condition and going to
    // sleep.
    stop_ = true;
  }
  wake_.notify_one();
  // The join comes before file_.close(), so the writer is done with the file, and reason_ can then
  // be read without the lock.
  writer_.join();
  file_.close();
  open_ = false;
  if (!failed_.load()) return Done{};
  return cannot_write(path_, reason_);
}

void RunLog::run_writer() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return !queue_.empty() || stop_; });
    // A stop with records still queued goes through another round first, so close() loses none of
    // them unless a write has failed.
    if (queue_.empty()) break;  // stopping, and all is written
    std::vector<std::string> batch;
    // Taking the whole queue at once lets append() go on while the disk is busy. Three records
    // that arrive during one sync share the next.
    batch.swap(queue_);
    busy_ = true;
    lock.unlock();
    // After a failure nothing more is written: the file ends with whole records.
    std::optional<QString> reason;
    for (const std::string& record : batch) {
      // After a failure later batches are still taken and dropped, so drain() and close() do not
      // wait for ever.
      if (failed_.load() || reason) break;
      reason = write_record(record);
    }
    // One sync for what came in while the last one ran.
    if (!reason && !failed_.load() && sync_fd(file_.handle()) != 0) reason = system_reason(errno);
    // A file deleted or moved away with its folder takes writes without a
    // complaint, and they reach nobody.
    if (!reason && !failed_.load() && file_gone()) reason = system_reason(ENOENT);
    lock.lock();
    if (reason) {
      // Stored before failed_ is released, so a thread that sees failed_ set also sees the reason.
      reason_ = *reason;
      failed_.store(true, std::memory_order_release);
    }
    busy_ = false;
    idle_.notify_all();
  }
}

bool RunLog::file_gone() const {
#ifndef _WIN32
  struct stat st {};
  // A link count of 0 means deleted while still open, even if another file now has the same name.
  // The path test after it catches a file that was moved away.
  if (::fstat(file_.handle(), &st) == 0 && st.st_nlink == 0) return true;
#endif
  return !QFileInfo::exists(path_);
}

std::optional<QString> RunLog::write_record(const std::string& record) {
  if (std::optional<QString> reason = write_whole(file_, record)) {
    // Cuts off a record written in part: with 500 bytes of whole records and 30 of the next 80
    // written, the file goes back from 530 to 500. written_ grows by whole records only.
    file_.resize(written_);
    return reason;
  }
  written_ += static_cast<qint64>(record.size());
  return std::nullopt;
}

}  // namespace quenlit
