#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run/run_log.h"
#include "display/spectrum_view.h"
#include "run/track_stats.h"
#include "run/track_view.h"
#include "run/tracks.h"

namespace quenlit {

// Where runs are logged: the folder Quenlit in the user's documents folder
// (empty when the system names none).
QString default_run_folder();

// A measurement run: while it is active, the peaks listed with every new mean
// go into its CSV file, and the rank-1 peak into the statistics, the plot and
// the third status line. An error ends it and says so in that line. After it
// ends, its figures and plot stay until the next run.
//
// GUI thread; its file is written by the RunLog's writer thread.
class MeasurementRun {
 public:
  explicit MeasurementRun(QWidget* parent);

  QCustomPlot* plot() const { return view_.plot(); }
  QLabel* label() const { return view_.label(); }

  // Starts logging into a new file in `folder`; the mean `drawn_serial` is
  // on screen already and is not recorded. False, with the error in the
  // status line, when the file cannot be made.
  // A run of a recording takes its times from the recording: its start, and
  // each spectrum's place in it, which record() is then given.
  struct FileTimes {
    QDateTime start_utc;
    std::string how;  // for the header: which file, and where its start came from
  };
  bool start(const QString& folder, const RunSettings& settings, std::uint64_t drawn_serial,
             const std::optional<FileTimes>& file = std::nullopt);
  void stop();
  bool active() const { return active_; }
  QString file_path() const { return path_; }

  // Ends the run when its file could not take what was handed to it; false then.
  bool check();
  // Whether the drawn mean of this serial is new to an active run.
  bool wants(std::uint64_t serial) const { return active_ && serial != recorded_serial_; }
  // One new mean, as drawn and listed, with the settings it was measured
  // with, the rig's dial in Hz (empty without one), and the tracks as they
  // read it (a second file beside the first, begun with the first mean that
  // has a track). False when a file had failed already: the run has ended.
  // `file_seconds`: where in the recording the mean's newest frame ended.
  bool record(const ViewTexts& drawn, const RunSettings& settings, const std::string& dial_hz = {},
              const TrackSet* tracks = nullptr, std::optional<double> file_seconds = std::nullopt);
  // The tracks' file, once begun.
  QString tracks_path() const { return tracks_log_.is_open() ? tracks_log_.path() : QString(); }
  // A word on what goes with the run (a recording's error), kept after the
  // line until the next run starts.
  void set_note(const std::string& note);
  QDateTime start_time() const { return start_; }

 private:
  void end_with(const std::string& error);
  void show(const std::string& text);
  bool record_tracks(const TrackSet& tracks, const std::string& utc, double t, int precision);

  TrackView view_;
  RunLog log_;
  RunLog tracks_log_;
  TrackStats stats_;
  TrackPoints points_;
  std::vector<TrackPoints::Point> plotted_;  // storage reused by every update

  bool active_ = false;
  QString path_;
  std::string file_name_;
  RunSettings settings_;
  QDateTime start_;
  QElapsedTimer clock_;
  std::optional<FileTimes> file_;
  std::string shown_, note_;
  std::uint64_t recorded_serial_ = 0;
};

}  // namespace quenlit
