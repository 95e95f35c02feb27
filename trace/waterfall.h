#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quenlit {

// One waterfall row from a trace (x ascending): the loudest level in each of
// `columns` equal columns over [lo, hi], so that a carrier one bin wide never
// falls between two columns. A column that no point falls in (bins wider than
// columns) takes the level the trace's line has at its middle, as the plot
// above draws it; a column beyond the trace's ends, or any column of an empty
// or inverted range, is NaN: nothing is drawn there. `out` holds `columns`
// values.
void reduce_to_columns(const std::vector<double>& x, const std::vector<double>& y, double lo,
                       double hi, std::size_t columns, float* out);

// The newest rows of a waterfall, each `columns` levels and the UTC time of
// its mean, in storage sized once: a row pushed into a full store replaces
// the oldest, so memory is capacity x columns whatever the length of the run.
// Single-threaded.
class WaterfallRows {
 public:
  // Empties the store and sizes it. Throws std::bad_alloc, leaving it empty
  // and of no size.
  void reset(std::size_t columns, std::size_t capacity);
  // Keeps the newest rows that fit the new capacity, in their order.
  void set_capacity(std::size_t capacity);
  // Spreads every row over a new number of columns of the same range, each
  // the loudest of the old columns whose middles it holds (the old column at
  // its own middle when it holds none): a resized waterfall keeps its rows
  // and its narrow carriers. Throws std::bad_alloc, leaving the rows as they
  // were.
  void set_columns(std::size_t columns);
  void clear();
  // `levels` holds columns() values. Nothing happens while the capacity is 0.
  void push(const float* levels, std::int64_t utc_ms);

  std::size_t columns() const { return columns_; }
  std::size_t capacity() const { return capacity_; }
  std::size_t size() const { return size_; }
  // The row of `age` (0: the newest) and its time; age < size().
  const float* row(std::size_t age) const { return cells_.data() + slot(age) * columns_; }
  std::int64_t utc_ms(std::size_t age) const { return times_[slot(age)]; }
  // Levels held, for the bound on memory.
  std::size_t stored_cells() const { return cells_.size(); }

 private:
  std::size_t slot(std::size_t age) const { return (newest_ + capacity_ - age) % capacity_; }

  std::vector<float> cells_;
  std::vector<std::int64_t> times_;
  std::size_t columns_ = 0;
  std::size_t capacity_ = 0;
  std::size_t newest_ = 0;  // slot of the newest row
  std::size_t size_ = 0;
};

// The loudest level of every bin over the means added since the last reset.
// Single-threaded.
class MaxHold {
 public:
  // A mean of another length than those held starts the hold anew with it.
  void add(const std::vector<double>& levels);
  void reset() { levels_.clear(); }
  bool empty() const { return levels_.empty(); }
  const std::vector<double>& levels() const { return levels_; }

 private:
  std::vector<double> levels_;
};

// A perceptually uniform map (viridis) from 0, dark violet, to 1, yellow,
// as 0xAARRGGBB, opaque; t is held within [0, 1].
std::uint32_t level_colour(double t);

// Levels to colours between `lo` (darkest) and `hi` (brightest); NaN is 0,
// transparent.
class ColourScale {
 public:
  ColourScale(double lo, double hi);
  std::uint32_t operator()(float level) const;
  double lo() const { return lo_; }
  double hi() const { return hi_; }

 private:
  double lo_, hi_, scale_;
};

// "hh:mm:ss" of a UTC time in ms since 1970.
std::string utc_clock_text(std::int64_t utc_ms);

}  // namespace quenlit
