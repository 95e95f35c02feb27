#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/peaks.h"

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
  bool rf_mode = false;
  // In RF mode, as typed.
  std::string sideband, nominal_khz, deviated_khz, current_khz, center_hz;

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
inline constexpr const char* kRunColumns = "utc,elapsed_s,rank,frequency,unit,level_db";

// The rows of one spectrum: one per peak listed in the status line, rank 1
// the loudest, its frequency exactly as listed, its level with two decimals.
std::string run_rows(const std::string& utc, double elapsed_s,
                     const std::vector<std::string>& entries, const std::vector<Peak>& peaks,
                     bool rf_mode);

// quenlit-YYYYMMDD-HHMMSSZ.csv for a start time, with "-2", "-3", ... before
// the extension for the later choices when a name is taken.
QString run_file_name(const QDateTime& start_utc, int choice = 1);

// The file of one measurement run. It never overwrites a file, and it hands
// each record to the system in one write the moment it is given, so that a
// crash of the program loses nothing written; a helper thread then syncs it to
// the disk, so that a power cut loses at most the last spectrum or so. A record
// that cannot be written whole is cut off again, so the file stays valid CSV.
//
// Errors end the file and read "Log: cannot write <path>: <reason>".
//
// GUI thread (any one thread); the helper thread only syncs.
class RunLog {
 public:
  RunLog() = default;
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // Creates `folder` when missing and a new file in it named for `start_utc`,
  // and writes `header` (lines without their newline) into it. Nothing on
  // success, the error text otherwise.
  std::optional<std::string> open(const QString& folder, const QDateTime& start_utc,
                                  const std::vector<std::string>& header);
  // Appends `text` (whole lines). Nothing on success; on failure the file is
  // closed and the error text returned.
  std::optional<std::string> append(const std::string& text);
  // Syncs and closes; the error text when the last records could not be
  // synced, nothing otherwise or when no file is open.
  std::optional<std::string> close();

  bool is_open() const { return file_.isOpen(); }
  QString path() const { return file_.fileName(); }

 private:
  std::optional<std::string> fail(const QString& path, const QString& reason);
  void start_sync();
  void stop_sync();
  void run_sync(int fd);

  QFile file_;
  qint64 written_ = 0;  // bytes of whole records

  std::mutex sync_mutex_;
  std::condition_variable sync_cv_;
  bool sync_due_ = false;
  bool sync_stop_ = false;
  std::atomic<int> sync_error_{0};  // errno of a failed sync
  std::thread sync_thread_;
};

}  // namespace quenlit
