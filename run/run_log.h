#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "analysis/axis_unit.h"
#include "analysis/peaks.h"
#include "base/result.h"

namespace quenlit {

// What a measurement run measured with, as its file records it.
struct RunSettings {
  std::string program;  // name and version
  std::string device;
  int fs = 0;  // Hz
  int fft_len = 0;
  int avg = 0;
  std::string estimator;   // how peaks are placed between bins
  double clock_ppm = 0.0;  // the sound card's clock correction in use
  AxisUnit unit = kAudioHz;  // RF mode in kHz
  // In RF mode, as typed.
  std::string sideband, nominal_khz, deviated_khz, current_khz, center_hz, offset_hz;
  // "host:port" of the rigctld that gives the dial; empty without a rig.
  std::string rig;

  bool operator==(const RunSettings&) const = default;
};

// "2025-01-02T03:04:05.678Z": ISO 8601, UTC, to the millisecond.
std::string utc_text(std::chrono::system_clock::time_point t);

// The "#" lines that open a run's file, after which comes the header row.
std::vector<std::string> run_header(const RunSettings& s, const QDateTime& start_utc);

// "# changed at 12.345 s (2025-01-02T03:04:05.678Z): frame length 262144 -> 524288; ..."
// naming every setting that differs; empty when none does.
std::string run_change(const RunSettings& before, const RunSettings& after, double elapsed_s,
                       const std::string& utc);

// The header row of a run's file.
inline constexpr const char* kRunColumns = "utc,elapsed_s,rank,frequency,unit,level_db,u_hz,dial_hz";

// The rows of one spectrum: one per peak listed in the status line, rank 1
// the loudest, its frequency exactly as listed, its level with two decimals,
// and the rig's dial in Hz when it was known (empty otherwise).
std::string run_rows(const std::string& utc, double elapsed_s,
                     const std::vector<std::string>& entries, const std::vector<Peak>& peaks,
                     AxisUnit unit, const std::string& dial_hz = {});

// quenlit-YYYYMMDD-HHMMSSZ.csv for a start time, with "-2", "-3", ... before
// the extension for the later choices when a name is taken.
QString run_file_name(const QDateTime& start_utc, int choice = 1);

// Makes a write past the system's file size limit fail (EFBIG) like any other
// failed write, rather than ending the program with SIGXFSZ in the middle of a
// row. Call once at start; nothing where there is no such signal.
void ignore_file_size_signal();

// Writes all of `data` into `file`; the system's reason ("No space left on
// device") when it cannot. A write that took only a part says why when it is
// asked for the rest, so the rest is asked for: the short count alone leaves
// Qt with "Unknown error". Open `file` unbuffered, or a buffered part may fail
// later where the reason is lost the same way.
std::optional<QString> write_whole(QFileDevice& file, std::string_view data);

// Syncs what `file` holds to the disk; the system's reason when it fails.
std::optional<QString> sync_to_disk(QFileDevice& file);

// The file of one measurement run. It never overwrites a file. Records go to
// a writer thread, which writes each as it comes and syncs it to the disk:
// neither a slow disk nor a sync holds up the caller, and a crash or a power
// cut loses at most the records of the last moments. A record that cannot be
// written whole is cut off again and nothing after it is written, so the file
// stays valid CSV. A file that cannot take its header is removed again, and so
// are the folders made for it. Once the file is deleted or its folder goes,
// the next write fails ("No such file or directory").
//
// Errors read "Log: cannot write <path>: <reason>".
//
// One thread (the GUI's) calls everything; the writer thread touches the file
// only between open() and close().
class RunLog {
 public:
  RunLog() = default;
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // Creates `folder` when missing and a new file in it named for `start_utc`,
  // and writes `header` (lines without their newline) into it; the error
  // text when it cannot.
  Status<> open(const QString& folder, const QDateTime& start_utc,
                const std::vector<std::string>& header);
  // Creates the file `path`, which must not exist yet, in a folder that does,
  // and writes `lines` into it; otherwise as open().
  Status<> open_file(const QString& path, const std::vector<std::string>& lines);
  // Hands `text` (whole lines) to the writer. The error text, with the file
  // closed, when an earlier write has failed.
  Status<> append(std::string text);
  // The error text, with the file closed, once a write has failed; done
  // while all is well or no file is open.
  Status<> check();
  // Blocks until everything handed over so far is written and synced.
  void drain();
  // Writes what is left, syncs and closes; the error text when any of it
  // failed; done when no file is open.
  Status<> close();

  bool is_open() const { return open_; }
  QString path() const { return path_; }

 private:
  // Writes the first `text` into the open file_ and starts the writer; on
  // failure removes the file and the folders `made` for it.
  Status<> begin(const std::string& text, const std::vector<std::filesystem::path>& made);
  void run_writer();
  // One record written whole, or the reason why not (the file then ends
  // where it did before).
  std::optional<QString> write_record(const std::string& record);
  // Whether the file has no name left on disk (its folder deleted or moved).
  bool file_gone() const;

  bool open_ = false;
  QString path_;
  QFile file_;          // the writer's while it runs
  qint64 written_ = 0;  // bytes of whole records, the writer's while it runs

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::vector<std::string> queue_;  // records handed over, not yet taken by the writer
  bool busy_ = false;               // the writer holds some
  bool stop_ = false;
  std::atomic<bool> failed_{false};
  QString reason_;  // why, once failed_
  std::thread writer_;
};

}  // namespace quenlit
