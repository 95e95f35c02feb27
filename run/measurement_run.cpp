/*
 * Carries a run from start() to its end: each recorded mean becomes CSV rows, then a reading in
 * the statistics, a plot point and a new status line. record() relies on a start() that succeeded,
 * since the clock, the settings and the file path are set there. The statistics and the plot take
 * a reading after the log has accepted its rows. Errors while recording lead to end_with, which
 * closes both logs and leaves the figures on screen.
 */
#include "run/measurement_run.h"

#include <qcustomplot.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>

namespace quenlit {

namespace {

// The statistics belong to one way of reading: another mode, calibration,
// clock correction or estimator starts a segment.
bool same_reading(const RunSettings& a, const RunSettings& b) {
  // Device, sample rate, frame length and Avg are not compared: record() logs such a change, but
  // the statistics run on.
  if (a.unit != b.unit || a.clock_ppm != b.clock_ppm || a.estimator != b.estimator) {
    return false;
  }
  // In audio mode the radio fields have no part in the reading, so editing them starts no segment.
  return !a.unit.is_rf() || (a.sideband == b.sideband && a.nominal_khz == b.nominal_khz &&
                        a.deviated_khz == b.deviated_khz && a.current_khz == b.current_khz &&
                        a.center_hz == b.center_hz && a.offset_hz == b.offset_hz);
}

}  // namespace

// Cleaned: with HOME unset, Qt puts the documents folder under a home of "/"
// and names it "//Documents".
QString default_run_folder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return documents.isEmpty()
             ? QString()
             : QDir::cleanPath(QDir(documents).filePath(QStringLiteral("Quenlit")));
}

MeasurementRun::MeasurementRun(QWidget* parent) : view_(parent) {}

bool MeasurementRun::start(const QString& folder, const RunSettings& settings,
                           std::uint64_t drawn_serial, const std::optional<FileTimes>& file) {
  // Closes the files of a run still active before its figures are cleared.
  stop();
  stats_ = TrackStats();
  points_.clear();
  view_.clear_points();
  view_.plot()->hide();
  view_.label()->show();
  const QDateTime start = QDateTime::currentDateTimeUtc();
  note_.clear();
  file_ = file;
  // A recording's header carries the recording's own start, while the file is named after the
  // present time.
  std::vector<std::string> header = run_header(settings, file ? file->start_utc : start);
  if (file) header.push_back("# times: " + file->how);
  if (const Status<> opened = log_.open(folder, start, header); !opened) {
    show(opened.error());
    return false;
  }
  clock_.start();
  start_ = start;
  active_ = true;
  path_ = log_.path();
  file_name_ = QFileInfo(path_).fileName().toStdString();
  settings_ = settings;
  // Makes wants() turn down the mean that was on screen before the run began.
  recorded_serial_ = drawn_serial;
  view_.plot()->show();
  show(track_line(stats_, 0, file_name_));
  return true;
}

void MeasurementRun::stop() {
  // After end_with this returns at once, which keeps the error in the status line.
  if (!active_) return;
  active_ = false;
  view_.plot()->setVisible(points_.readings() > 0);
  // Both logs are closed before either result is looked at, so an error in one does not leave the
  // other open. The peaks file's error is shown first.
  const Status<> tracks_closed = tracks_log_.close();
  if (const Status<> closed = log_.close(); !closed) {
    show(closed.error());
  } else if (!tracks_closed) {
    show(tracks_closed.error());
  }
}

// The tracks' file is the peaks file's name with "-tracks" before ".csv".
bool MeasurementRun::record_tracks(const TrackSet& tracks, const std::string& utc, double t,
                                   int precision) {
  if (!tracks_log_.is_open()) {
    QString path = path_;
    // The last four characters are ".csv", so "a-2.csv" becomes "a-2-tracks.csv".
    path.insert(path.size() - 4, QStringLiteral("-tracks"));
    std::vector<std::string> lines = run_header(settings_, start_);
    lines.emplace_back(kTracksColumns);
    if (const Status<> opened = tracks_log_.open_file(path, lines); !opened) {
      end_with(opened.error());
      return false;
    }
  }
  if (const Status<> added = tracks_log_.append(tracks_rows(utc, t, tracks, precision)); !added) {
    end_with(added.error());
    return false;
  }
  return true;
}

bool MeasurementRun::record(const ViewTexts& drawn, const RunSettings& settings,
                            const std::string& dial_hz, const TrackSet* tracks,
                            std::optional<double> file_seconds) {
  double t = static_cast<double>(clock_.nsecsElapsed()) * 1e-9;
  std::string utc;
  // Without a place in the recording, t is the time since start() and utc the system clock. With
  // one, 2.25 s gives the recording's start plus 2250 ms.
  if (file_ && file_seconds) {
    t = *file_seconds;
    utc = utc_text(std::chrono::system_clock::time_point(std::chrono::milliseconds(
        file_->start_utc.toMSecsSinceEpoch() + static_cast<qint64>(std::llround(t * 1000.0)))));
  } else {
    utc = utc_text(std::chrono::system_clock::now());
  }
  std::string text;
  // The change line and the rows go out in one append, so the change stands directly before the
  // first rows it applies to. The segment is broken before this mean is added to the statistics.
  if (!(settings == settings_)) {
    text = run_change(settings_, settings, t, utc) + "\n";
    if (!same_reading(settings_, settings)) stats_.break_segment();
    settings_ = settings;
  }
  text += run_rows(utc, t, drawn.listed.texts, drawn.listed.peaks, drawn.listed.unit, dial_hz);
  // Set before anything can fail, so the same mean is not wanted twice.
  recorded_serial_ = drawn.serial;
  // record_tracks has already ended the run when it returns false, so the peaks of this mean are
  // not written.
  if (tracks && !tracks->empty() && !record_tracks(*tracks, utc, t, drawn.precision)) return false;
  if (text.empty()) return true;  // nothing listed, nothing changed
  if (const Status<> added = log_.append(std::move(text)); !added) {
    end_with(added.error());
    return false;
  }
  // A mean without peaks can still log a change of settings, but it adds nothing to the statistics
  // or the plot.
  if (drawn.listed.peaks.empty()) return true;
  const double f = drawn.listed.peaks.front().x;
  stats_.add(t, f, drawn.listed.unit.from_hz(drawn.bin_res));
  // The mean is taken after stats_.add, so it includes this reading.
  const TrackPoints::Point point{t, f, stats_.mean()};
  // Must be asked before points_.add, which takes in the new point. A newest point that was not
  // kept is replaced on the plot instead of followed.
  const bool replace_last = points_.readings() > 0 && !points_.newest_kept();
  if (points_.add(point)) {
    points_.points(plotted_);
    view_.set_points(plotted_);
  } else {
    view_.add_point(point, replace_last);
  }
  // Centred on the mean, wide enough for the segment's extremes, and never
  // narrower than a few units of the last digit shown.
  const int decimals = drawn.precision;
  // With a minimum of 10.0, a mean of 10.1, a maximum of 10.3 and one decimal, spread is 0.2 and
  // 1.1 times that is 0.22; the floor of 5 units of the last digit, 0.5, wins.
  const double spread = std::max(stats_.max() - stats_.mean(), stats_.mean() - stats_.min());
  const double half = std::max(1.1 * spread, 5.0 * std::pow(10.0, -decimals));
  view_.set_ranges(t, stats_.mean(), half, drawn.listed.unit);
  show(track_line(stats_, decimals, file_name_));
  return true;
}

bool MeasurementRun::check() {
  if (!active_) return true;
  Status<> state = log_.check();
  // The tracks' log is asked only when the peaks' log is good; end_with closes both in either
  // case.
  if (state) state = tracks_log_.check();
  if (!state) end_with(state.error());
  return state.ok();
}

void MeasurementRun::set_note(const std::string& note) {
  note_ = note;
  show(shown_);
}

// shown_ holds the line without the note, so set_note can show it again without notes piling up.
void MeasurementRun::show(const std::string& text) {
  shown_ = text;
  view_.set_text(note_.empty() ? text : text + "  " + note_);
}

// The results of closing are dropped because the error passed in is the one to show. An empty plot
// is hidden, one with readings stays.
void MeasurementRun::end_with(const std::string& error) {
  active_ = false;
  // Whatever the other file holds stays, whole.
  (void)log_.close();
  (void)tracks_log_.close();
  show(error);
  view_.plot()->setVisible(points_.readings() > 0);
}

}  // namespace quenlit
