/*
 * Sums up a run's frequency readings and thins them for plotting, without going back over the
 * whole run. TrackStats::add() decides whether a reading belongs to the current segment, then
 * feeds Figures, whose running sums yield the mean, spread and drift that track_line() prints.
 * TrackPoints works apart from these: it stores points and halves them when they reach its
 * capacity.
 */
#include "run/track_stats.h"

#include <algorithm>
#include <cmath>

#include "analysis/text_format.h"
#include "trace/reference.h"

namespace quenlit {

void Figures::add(double t, double v) {
  if (n_ == 0) {
    origin_t_ = t;
    origin_v_ = v;
  }
  ++n_;
  last_ = v;
  const double x = t - origin_t_, y = v - origin_v_;
  const double n = static_cast<double>(n_);
  const double dx = x - mean_t_;
  mean_t_ += dx / n;
  const double dy = y - mean_v_;
  mean_v_ += dy / n;
  // Each product takes the deviation before the mean moved and the one after, so the means above
  // must be updated first. Readings (0 s, 10) and (1 s, 12) leave 0.5, 2 and 1 here: sd 1.414,
  // drift 120 per minute.
  m2_t_ += dx * (x - mean_t_);
  m2_v_ += dy * (y - mean_v_);
  c_tv_ += dx * (y - mean_v_);
}

std::optional<double> Figures::sd() const {
  if (n_ < 2) return std::nullopt;
  return std::sqrt(std::max(0.0, m2_v_ / static_cast<double>(n_ - 1)));
}

std::optional<double> Figures::standard_error() const {
  const std::optional<double> s = sd();
  if (!s) return std::nullopt;
  return *s / std::sqrt(static_cast<double>(n_));
}

std::optional<double> Figures::drift_per_minute() const {
  if (n_ < 2 || !(m2_t_ > 0.0)) return std::nullopt;
  return c_tv_ / m2_t_ * 60.0;
}

bool TrackStats::add(double t, double f, double bin_width) {
  // The mean compared with does not include this reading yet.
  const bool jumped = figures_.count() == 0 || broken_ || std::fabs(f - figures_.mean()) > 2.0 * bin_width;
  if (jumped) {
    ++segment_;
    broken_ = false;
    figures_ = Figures();
    min_ = max_ = f;
  }
  figures_.add(t, f);
  min_ = std::min(min_, f);
  max_ = std::max(max_, f);
  return jumped;
}

std::string track_line(const TrackStats& stats, int decimals, const std::string& file_name) {
  std::string out = "Track: n=" + std::to_string(stats.count());
  if (stats.count() > 0) {
    const std::optional<double> sd = stats.sd();
    const std::optional<double> drift = stats.drift_per_minute();
    out += " | last " + format_fixed(stats.last(), decimals) + " | mean " +
           format_fixed(stats.mean(), decimals) + " | sd " +
           (sd ? format_fixed(*sd, decimals + 2) : "-") + " | drift " +
           (drift ? signed_fixed(*drift, decimals + 2) + "/min" : "-");
    if (stats.segment() > 1) out += " | segment " + std::to_string(stats.segment());
  }
  return out + " | " + file_name;
}

// Rounded down to even, 7 to 6, so that the point filling the store stands at an odd place and is
// dropped by the halving in add(). With 4, readings 0 to 3 shrink to 0 and 2, and 4 is kept next.
TrackPoints::TrackPoints(std::size_t capacity)
    : capacity_(std::max<std::size_t>(2, capacity & ~std::size_t{1})) {
  kept_.reserve(capacity_);
}

bool TrackPoints::add(const Point& p) {
  const std::uint64_t index = readings_++;
  newest_ = p;
  newest_kept_ = index % stride_ == 0;
  if (!newest_kept_) return false;
  kept_.push_back(p);
  if (kept_.size() < capacity_) return false;
  // Keep readings 0, 2 stride, 4 stride, ...: the even places. The newest,
  // at an odd place, is still shown as the newest.
  for (std::size_t i = 0; 2 * i < kept_.size(); ++i) kept_[i] = kept_[2 * i];
  kept_.resize(kept_.size() / 2);
  stride_ *= 2;
  newest_kept_ = false;
  return true;
}

void TrackPoints::clear() {
  stride_ = 1;
  readings_ = 0;
  kept_.clear();
  newest_.reset();
  newest_kept_ = false;
}

std::vector<TrackPoints::Point> TrackPoints::points() const {
  std::vector<Point> out;
  points(out);
  return out;
}

void TrackPoints::points(std::vector<Point>& out) const {
  out.assign(kept_.begin(), kept_.end());
  if (newest_ && !newest_kept_) out.push_back(*newest_);
}

}  // namespace quenlit
