/*
 * Turns spectra into the rows of a waterfall and their colours. reduce_to_columns squeezes a trace
 * into one level per column, WaterfallRows keeps such rows with their times in a ring, and
 * ColourScale turns a level into a packed colour. NaN marks a column without data all the way: it
 * is left where the trace does not reach, survives a change of width, and ends as colour 0.
 * MaxHold works apart from the rows, on whole vectors of levels.
 */
#include "trace/waterfall.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace quenlit {

void reduce_to_columns(const std::vector<double>& x, const std::vector<double>& y, double lo,
                       double hi, std::size_t columns, float* out) {
  // Filled first, so that an early return or a column outside the data leaves NaN, not old
  // contents.
  std::fill(out, out + columns, std::numeric_limits<float>::quiet_NaN());
  const std::size_t n = std::min(x.size(), y.size());
  if (columns == 0 || n == 0 || !(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi)) return;
  const double width = (hi - lo) / static_cast<double>(columns);
  // x must ascend. The index only moves forward from here, so all columns together take one pass
  // over the points.
  std::size_t i = static_cast<std::size_t>(std::lower_bound(x.begin(), x.begin() + n, lo) - x.begin());
  for (std::size_t c = 0; c < columns; ++c) {
    const bool last = c + 1 == columns;
    // The last column keeps a point at hi itself: a carrier on the edge of the view.
    const double end = last ? hi : lo + width * static_cast<double>(c + 1);
    // The strongest point stands for the column; a mean would sink a narrow carrier among its
    // neighbours.
    double best = -std::numeric_limits<double>::infinity();
    bool any = false;
    for (; i < n && (x[i] < end || (last && x[i] == hi)); ++i) {
      best = std::max(best, y[i]);
      any = true;
    }
    if (any) {
      out[c] = static_cast<float>(best);
    } else if (i > 0 && i < n) {
      // Between two points, both outside the column: the line joining them.
      const double mid = lo + width * (static_cast<double>(c) + 0.5);
      // Point i lies at or past the column's end and i - 1 before its start, so the divisor is not
      // zero. With levels -80 at 0 and -60 at 10, a middle of 2.5 gives t = 0.25 and -75.
      const double t = (mid - x[i - 1]) / (x[i] - x[i - 1]);
      out[c] = static_cast<float>(y[i - 1] + t * (y[i] - y[i - 1]));
    }
  }
}

void WaterfallRows::reset(std::size_t columns, std::size_t capacity) {
  cells_.clear();
  cells_.shrink_to_fit();
  times_.clear();
  times_.shrink_to_fit();
  // Zeroed before the allocations: if one throws, the ring has no capacity rather than a size its
  // cells cannot back.
  columns_ = capacity_ = newest_ = size_ = 0;
  cells_.resize(columns * capacity);
  times_.resize(capacity);
  columns_ = columns;
  capacity_ = capacity;
}

void WaterfallRows::set_capacity(std::size_t capacity) {
  if (capacity == capacity_) return;
  const std::size_t keep = std::min(size_, capacity);
  // Both new vectors are filled before any member changes, so a failed allocation leaves the ring
  // as it was.
  std::vector<float> cells(columns_ * capacity);
  std::vector<std::int64_t> times(capacity);
  // The oldest kept row goes to slot 0, the newest to slot keep - 1.
  for (std::size_t age = 0; age < keep; ++age) {
    // With three rows kept, ages 0, 1 and 2 go to slots 2, 1 and 0; when shrinking, the oldest
    // rows are the ones dropped.
    const std::size_t to = keep - 1 - age;
    std::copy_n(row(age), columns_, cells.begin() + static_cast<std::ptrdiff_t>(to * columns_));
    times[to] = utc_ms(age);
  }
  cells_ = std::move(cells);
  times_ = std::move(times);
  capacity_ = capacity;
  size_ = keep;
  // The next push then takes slot keep, or wraps to 0 when the ring is full.
  newest_ = keep == 0 ? (capacity == 0 ? 0 : capacity - 1) : keep - 1;
}

void WaterfallRows::set_columns(std::size_t columns) {
  if (columns == columns_) return;
  std::vector<float> cells(columns * capacity_, std::numeric_limits<float>::quiet_NaN());
  const double ratio = static_cast<double>(columns_) / static_cast<double>(columns);
  // Rows stay in their slots, so newest_, size_ and the times remain valid.
  for (std::size_t slot = 0; slot < capacity_ && columns_ > 0; ++slot) {
    const float* from = cells_.data() + slot * columns_;
    float* to = cells.data() + slot * columns;
    for (std::size_t c = 0; c < columns; ++c) {
      // Old column k has its middle at k + 0.5 in old-column units.
      const double start = static_cast<double>(c) * ratio, end = start + ratio;
      // The first old column whose middle is inside the new one. From 4 columns to 2, new column 1
      // spans 2 to 4 and takes old columns 2 and 3.
      auto k = static_cast<std::size_t>(std::max(0.0, std::ceil(start - 0.5)));
      float best = std::numeric_limits<float>::quiet_NaN();
      bool any = false;
      for (; k < columns_ && static_cast<double>(k) + 0.5 < end; ++k) {
        any = true;
        // The negated test is true while best is NaN, so the first real level gets in; a plain >
        // would keep NaN for good.
        if (!std::isnan(from[k]) && !(from[k] <= best)) best = from[k];
      }
      // When widening, a new column may hold no old middle and takes the old column under its own:
      // from 2 to 4, new column 0 spans 0 to 0.5 and copies old column 0.
      if (!any) best = from[std::min(columns_ - 1, static_cast<std::size_t>(start + ratio / 2))];
      to[c] = best;
    }
  }
  cells_ = std::move(cells);
  columns_ = columns;
}

void WaterfallRows::clear() {
  // The cells keep their memory and contents; a size of 0 makes the next push start at slot 0.
  size_ = 0;
  newest_ = 0;
}

void WaterfallRows::push(const float* levels, std::int64_t utc_ms) {
  // Without slots the modulo below would divide by zero.
  if (capacity_ == 0) return;
  // In a full ring the slot after the newest holds the oldest row, which is overwritten: with 4
  // slots, 3 is followed by 0.
  newest_ = size_ == 0 ? 0 : (newest_ + 1) % capacity_;
  std::copy_n(levels, columns_, cells_.begin() + static_cast<std::ptrdiff_t>(newest_ * columns_));
  times_[newest_] = utc_ms;
  size_ = std::min(size_ + 1, capacity_);
}

void MaxHold::add(const std::vector<double>& levels) {
  // Levels of another length cannot be compared bin by bin, so the hold starts afresh, as on the
  // first call.
  if (levels_.size() != levels.size()) {
    levels_ = levels;
    return;
  }
  for (std::size_t k = 0; k < levels.size(); ++k) levels_[k] = std::max(levels_[k], levels[k]);
}

std::uint32_t level_colour(double t) {
  // Ten evenly spaced stops of viridis; between them the channels are joined
  // by straight lines, which stays within a shade of the full map.
  static constexpr std::array<std::uint32_t, 10> kStops{
      0x440154, 0x482878, 0x3E4A89, 0x31688E, 0x26828E,
      0x1F9E89, 0x35B779, 0x6DCD59, 0xB4DE2C, 0xFDE725};
  if (!(t > 0.0)) t = 0.0;  // NaN too
  if (t > 1.0) t = 1.0;
  const double at = t * static_cast<double>(kStops.size() - 1);
  // At t = 1 the position is 9; the cap at 8 keeps i + 1 inside the table, and f = 1 then yields
  // the last stop.
  const std::size_t i = std::min(static_cast<std::size_t>(at), kStops.size() - 2);
  const double f = at - static_cast<double>(i);
  std::uint32_t out = 0xFF000000u;
  for (int shift : {16, 8, 0}) {
    const double a = (kStops[i] >> shift) & 0xFF, b = (kStops[i + 1] >> shift) & 0xFF;
    out |= static_cast<std::uint32_t>(std::lround(a + f * (b - a))) << shift;
  }
  return out;
}

// An empty or reversed range gets scale 0 instead of a division by zero, and finite levels then
// all take the first shade.
ColourScale::ColourScale(double lo, double hi)
    : lo_(lo), hi_(hi), scale_(hi > lo ? 1.0 / (hi - lo) : 0.0) {}

std::uint32_t ColourScale::operator()(float level) const {
  // Level colours have 0xFF in the top byte, so 0 stays distinct from them.
  if (std::isnan(level)) return 0;
  // 256 shades: the colour of a level is looked up, not computed per cell.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = level_colour(static_cast<double>(i) / 255.0);
    return t;
  }();
  // The 0.5 rounds to the nearest shade: on a scale from -100 to 0, -75 gives 64.25 and shade 64.
  const double at = (static_cast<double>(level) - lo_) * scale_ * 255.0 + 0.5;
  // Limited while still a double, since casting a value beyond int's range is undefined.
  const int i = at <= 0.0 ? 0 : at >= 255.0 ? 255 : static_cast<int>(at);
  return table[static_cast<std::size_t>(i)];
}

std::string utc_clock_text(std::int64_t utc_ms) {
  // Division cuts towards zero: -1 ms gives 0, the remainder moves it to -1, and the day wrap
  // makes that 86399, or 23:59:59.
  std::int64_t s = utc_ms / 1000;
  if (utc_ms % 1000 < 0) --s;  // before 1970: still the second it falls in
  s %= 86400;
  if (s < 0) s += 86400;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(s / 3600),
                static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
  return text;
}

}  // namespace quenlit
