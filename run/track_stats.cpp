#include "run/track_stats.h"

#include <algorithm>
#include <cmath>

#include "analysis/text_format.h"
#include "trace/reference.h"

namespace quenlit {

bool TrackStats::add(double t, double f, double bin_width) {
  if (n_ == 0 || broken_ || std::fabs((f - origin_f_) - mean_f_) > 2.0 * bin_width) {
    restart(t, f);
    return true;
  }
  ++n_;
  last_ = f;
  const double x = t - origin_t_, y = f - origin_f_;
  const double n = static_cast<double>(n_);
  const double dx = x - mean_t_;
  mean_t_ += dx / n;
  const double dy = y - mean_f_;
  mean_f_ += dy / n;
  m2_t_ += dx * (x - mean_t_);
  m2_f_ += dy * (y - mean_f_);
  c_tf_ += dx * (y - mean_f_);
  min_f_ = std::min(min_f_, y);
  max_f_ = std::max(max_f_, y);
  return false;
}

void TrackStats::restart(double t, double f) {
  ++segment_;
  broken_ = false;
  n_ = 1;
  last_ = f;
  origin_t_ = t;
  origin_f_ = f;
  mean_t_ = mean_f_ = 0.0;
  m2_t_ = m2_f_ = c_tf_ = 0.0;
  min_f_ = max_f_ = 0.0;
}

std::optional<double> TrackStats::sd() const {
  if (n_ < 2) return std::nullopt;
  return std::sqrt(std::max(0.0, m2_f_ / static_cast<double>(n_ - 1)));
}

std::optional<double> TrackStats::drift_per_minute() const {
  if (n_ < 2 || !(m2_t_ > 0.0)) return std::nullopt;
  return c_tf_ / m2_t_ * 60.0;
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
