#include "display/trace_feed.h"

#include <chrono>
#include <iterator>
#include <new>

#include "trace/waterfall.h"

namespace quenlit {

namespace {

std::int64_t utc_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

QSharedPointer<QCPGraphDataContainer> make_points(const std::vector<double>& x,
                                                  const std::vector<double>& y) {
  const auto n = static_cast<qsizetype>(x.size());
  QVector<QCPGraphData> points;
  // Qt's containers do not throw when memory runs out; a reservation that
  // failed shows as a smaller capacity.
  points.reserve(n);
  if (points.capacity() < n) throw std::bad_alloc();
  points.resize(n);
  QCPGraphData* out = points.data();
  for (qsizetype i = 0; i < n; ++i) out[i] = {x[static_cast<std::size_t>(i)], y[static_cast<std::size_t>(i)]};
  auto data = QSharedPointer<QCPGraphDataContainer>::create();
  data->set(points, true);  // shares the vector, no copy
  return data;
}

bool TraceFeed::AxisKey::operator==(const AxisKey& o) const {
  return fs == o.fs && fft_len == o.fft_len && axis.clock == o.axis.clock &&
         axis.unit == o.axis.unit && axis.map.base_khz == o.axis.map.base_khz &&
         axis.map.flipped == o.axis.map.flipped && axis.map.fallback == o.axis.map.fallback;
}

std::shared_ptr<const std::vector<double>> TraceFeed::AxisCache::axis(const AxisKey& key) {
  if (key_ && *key_ == key) return axis_;
  const bool same_bins = key_ && key_->fs == key.fs && key_->fft_len == key.fft_len &&
                         key_->axis.clock == key.axis.clock;
  // The old arrays go before the new ones are built: at 2^21 each is 8 MB.
  key_.reset();
  axis_.reset();
  if (!same_bins) {
    freqs_.reset();
    freqs_ = std::make_shared<const std::vector<double>>(
        bin_frequencies(key.fs, key.fft_len, key.axis.clock));
  }
  axis_ = key.axis.unit.is_rf() ? std::make_shared<const std::vector<double>>(
                                      plot_axis(*freqs_, key.axis.unit, key.axis.map))
                                : freqs_;
  key_ = key;
  return axis_;
}

TraceFeed::TraceFeed(QCPGraph* curve, std::function<void(std::shared_ptr<const void>)> dispose)
    : curve_(curve), dispose_(std::move(dispose)) {}

TraceFeed::AxisKey TraceFeed::key_of(const DisplaySpectrum& spectrum, const AxisChoice& axis) {
  AxisKey key{spectrum.fs, spectrum.fft_len, axis};
  // The mapping means nothing on the audio axis: changing it draws nothing anew.
  if (!axis.unit.is_rf()) key.axis.map = RfMapping{};
  return key;
}

TraceFeed::Built TraceFeed::build(const std::shared_ptr<const DisplaySpectrum>& spectrum,
                                  const AxisKey& key, AxisCache& axes) {
  Built b;
  const AxisUnit unit = key.axis.unit;
  b.trace = build_trace(spectrum, axes.axis(key), unit, unit.is_rf() && key.axis.map.flipped);
  b.points = make_points(*b.trace.x, *b.trace.y);
  return b;
}

void TraceFeed::prepare(const std::shared_ptr<const DisplaySpectrum>& spectrum) {
  AxisChoice axis;
  std::optional<RowRequest> request;
  HoldRequest hold;
  std::shared_ptr<const Prepared> previous;
  {
    std::lock_guard lock(mutex_);
    axis = requested_;
    request = row_request_;
    hold = hold_request_;
    previous = prepared_;
  }
  const AxisKey key = key_of(*spectrum, axis);
  std::shared_ptr<Prepared> next;
  std::optional<PreparedRow> row;
  try {
    next = std::make_shared<Prepared>(
        Prepared{spectrum->serial, key, build(spectrum, key, worker_axes_), utc_now_ms()});
    if (request) {
      // Made here with the points just built: a million of them per mean
      // stays off the GUI thread.
      row.emplace();
      row->levels.resize(request->columns);
      reduce_to_columns(*next->built.trace.x, *next->built.trace.y, request->lo, request->hi,
                        request->columns, row->levels.data());
      row->id = request->id;
      row->serial = spectrum->serial;
      row->fs = spectrum->fs;
      row->fft_len = spectrum->fft_len;
      row->utc_ms = next->utc_ms;
    }
    if (hold.on) {
      if (!worker_hold_key_ || !(*worker_hold_key_ == key) ||
          worker_hold_generation_ != hold.generation) {
        // Anew, from the mean on show when it was asked for, if on this axis.
        worker_hold_.reset();
        worker_hold_key_ = key;
        worker_hold_generation_ = hold.generation;
        if (previous && previous->key == key) worker_hold_.add(*previous->built.trace.y);
      }
      worker_hold_.add(*next->built.trace.y);
      next->hold = make_points(*next->built.trace.x, worker_hold_.levels());
      next->hold_generation = hold.generation;
    } else if (!worker_hold_.empty()) {
      worker_hold_.reset();
      worker_hold_key_.reset();
    }
  } catch (const std::bad_alloc&) {
    // Nothing prepared: the GUI thread tries itself, and keeps what it shows
    // when that fails too. The waterfall misses this mean.
    row.reset();
  }
  std::shared_ptr<const Prepared> old;  // released after the lock
  std::lock_guard lock(mutex_);
  old = std::move(prepared_);
  prepared_ = std::move(next);
  if (row && row_request_ && row_request_->id == row->id) {
    rows_.push_back(std::move(*row));
    if (rows_.size() > kMaxPendingRows) rows_.pop_front();
  }
}

void TraceFeed::request_hold(bool on, std::uint64_t generation) {
  {
    std::lock_guard lock(mutex_);
    hold_request_ = HoldRequest{on, generation};
  }
  // Until the next mean, the hold is the trace on show.
  hold_points_ = on && current_.x ? curve_->data() : QSharedPointer<QCPGraphDataContainer>();
}

void TraceFeed::request_rows(std::optional<RowRequest> request) {
  std::deque<PreparedRow> stale;  // released after the lock
  std::lock_guard lock(mutex_);
  if (!request || !row_request_ || row_request_->id != request->id) stale.swap(rows_);
  row_request_ = request;
}

std::vector<PreparedRow> TraceFeed::take_rows() {
  std::deque<PreparedRow> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(rows_);
  }
  return {std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())};
}

// Rebuilt only for a new mean or a changed axis.
bool TraceFeed::draw(const std::shared_ptr<const DisplaySpectrum>& spectrum,
                     const AxisChoice& axis) {
  const DisplaySpectrum& s = *spectrum;
  const AxisKey key = key_of(s, axis);
  std::shared_ptr<const Prepared> ready;
  {
    std::lock_guard lock(mutex_);
    requested_ = key.axis;  // the next mean arrives prepared on this axis
    ready = prepared_;
  }
  if (drawn_key_ && *drawn_key_ == key && s.serial <= drawn_serial_) return false;

  Built next;
  std::uint64_t serial = s.serial;
  // The time of the mean drawn: the worker's, unless it never prepared it.
  std::int64_t utc_ms = ready && ready->serial == s.serial ? ready->utc_ms : utc_now_ms();
  // The worker may have prepared a newer mean since `s` was taken: as good to
  // draw, when on this very axis (rate and length included).
  HoldRequest hold;
  {
    std::lock_guard lock(mutex_);
    hold = hold_request_;
  }
  QSharedPointer<QCPGraphDataContainer> held;
  if (ready && ready->serial >= s.serial && ready->key == key) {
    next = ready->built;
    serial = ready->serial;
    utc_ms = ready->utc_ms;
    if (ready->hold && ready->hold_generation == hold.generation) held = ready->hold;
  } else {
    try {
      next = build(spectrum, key, axes_);
    } catch (const std::bad_alloc&) {
      return false;  // keeps showing what it has until memory allows more
    }
  }
  // The previous trace and points are freed on the worker: unmapping tens of
  // megabytes would cost this thread a millisecond or more.
  dispose_(std::make_shared<const Trace>(std::move(current_)));
  dispose_(std::make_shared<const QSharedPointer<QCPGraphDataContainer>>(curve_->data()));
  current_ = std::move(next.trace);
  curve_->setData(next.points);
  // A mean the worker did not hold (another axis, or its hold not yet
  // asked for): the hold shows this mean alone until the next.
  if (hold.on) {
    if (hold_points_) {
      dispose_(std::make_shared<const QSharedPointer<QCPGraphDataContainer>>(std::move(hold_points_)));
    }
    hold_points_ = held ? held : next.points;
  } else {
    hold_points_.reset();
  }
  drawn_key_ = key;
  if (!last_key_ || !(*last_key_ == key)) ++axis_serial_;
  last_key_ = key;
  drawn_serial_ = serial;
  drawn_utc_ms_ = utc_ms;
  ++generation_;
  return true;
}

bool TraceFeed::clear() {
  const bool shown = static_cast<bool>(current_.x);
  if (shown) {
    dispose_(std::make_shared<const Trace>(std::move(current_)));
    dispose_(std::make_shared<const QSharedPointer<QCPGraphDataContainer>>(curve_->data()));
  }
  current_ = Trace{};
  curve_->setData(QSharedPointer<QCPGraphDataContainer>::create());
  hold_points_.reset();
  drawn_key_.reset();
  ++generation_;
  return shown;
}

}  // namespace quenlit
