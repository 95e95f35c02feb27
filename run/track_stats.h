#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quenlit {

// Count, last, mean, sample standard deviation, standard error of the mean
// and least-squares drift of readings (t, v), in O(1) per reading (Welford's
// method on offsets from the first reading).
class Figures {
 public:
  void add(double t, double v);
  std::size_t count() const { return n_; }
  double last() const { return last_; }
  double mean() const { return origin_v_ + mean_v_; }
  std::optional<double> sd() const;              // n - 1; nothing below two readings
  std::optional<double> standard_error() const;  // sd / sqrt(n)
  // Per minute; nothing below two readings or all at one time.
  std::optional<double> drift_per_minute() const;

 private:
  std::size_t n_ = 0;
  double last_ = 0.0;
  double origin_t_ = 0.0, origin_v_ = 0.0;
  double mean_t_ = 0.0, mean_v_ = 0.0;
  double m2_t_ = 0.0, m2_v_ = 0.0, c_tv_ = 0.0;
};

// The rank-1 frequency of a measurement run, one reading per spectrum, summed
// up for its current segment: count, mean, standard deviation and the
// least-squares drift. A reading more than 2 bins from the segment's running
// mean means another signal took over: it starts a new segment instead of
// spoiling the figures of the old one.
//
// O(1) time and memory per reading. Means, spreads and the time-frequency
// covariance are updated by Welford's method, on offsets from the segment's
// first reading, so that a carrier of 14 MHz read in kHz to 1e-7 keeps its
// last digits over millions of readings.
//
// Single-threaded.
class TrackStats {
 public:
  // `t` in seconds since the run started (ascending), `f` and `bin_width` in
  // the axis unit. True when the reading started a new segment.
  bool add(double t, double f, double bin_width);
  // The next reading starts a new segment (the axis changed under the run).
  void break_segment() { broken_ = true; }

  std::size_t count() const { return figures_.count(); }  // readings in the current segment
  int segment() const { return segment_; }  // 1 for the first, 0 before any reading
  double last() const { return figures_.last(); }
  double mean() const { return figures_.mean(); }
  double min() const { return min_; }
  double max() const { return max_; }
  // The sample standard deviation (n - 1); nothing below two readings.
  std::optional<double> sd() const { return figures_.sd(); }
  // The least-squares slope of frequency on time, per minute; nothing below
  // two readings or when all were taken at one time.
  std::optional<double> drift_per_minute() const { return figures_.drift_per_minute(); }

 private:
  int segment_ = 0;
  bool broken_ = false;
  Figures figures_;
  double min_ = 0.0, max_ = 0.0;
};

// "Track: n=12 | last 1000.013 | mean 1000.012 | sd 0.00045 | drift +0.00001/min
// | quenlit-20250102-030405Z.csv": frequencies with `decimals`, sd and drift with
// two more; "segment 2" before the file name from the second segment on; "-"
// for a figure that needs more readings.
std::string track_line(const TrackStats& stats, int decimals, const std::string& file_name);

// The readings of a run thinned to a fixed number of points for its plot:
// every stride-th reading is kept, and when the points are full every other
// one goes and the stride doubles. A run of any length then costs the plot
// O(1) per reading and at most `capacity` + 1 points; the newest reading is
// always shown.
//
// Single-threaded.
class TrackPoints {
 public:
  struct Point {
    double t = 0.0;
    double f = 0.0;
    double mean = 0.0;  // the segment's running mean after this reading
  };

  explicit TrackPoints(std::size_t capacity = 512);  // even, at least 2

  // True when points were dropped: what was shown must be drawn anew.
  bool add(const Point& p);
  void clear();

  std::uint64_t readings() const { return readings_; }
  // Whether the newest reading is one of the kept points, or is shown only
  // until the next one.
  bool newest_kept() const { return newest_kept_; }
  std::uint64_t stride() const { return stride_; }
  // The kept points and then the newest reading when it is not among them,
  // t ascending.
  std::vector<Point> points() const;
  // The same, written into `out` (its storage is reused).
  void points(std::vector<Point>& out) const;

 private:
  std::size_t capacity_;
  std::uint64_t stride_ = 1;
  std::uint64_t readings_ = 0;
  std::vector<Point> kept_;  // readings 0, stride, 2 stride, ...
  std::optional<Point> newest_;
  bool newest_kept_ = false;
};

}  // namespace quenlit
