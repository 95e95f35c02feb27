#pragma once

#include <qcustomplot.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <deque>
#include <optional>
#include <vector>

#include "analysis/axis_unit.h"
#include "analysis/rf_axis.h"
#include "capture/averager.h"
#include "trace/refresh.h"
#include "trace/waterfall.h"

namespace quenlit {

// The plot points of a trace, in one container that is never changed once
// built: plots and threads may share it. Throws std::bad_alloc.
QSharedPointer<QCPGraphDataContainer> make_points(const std::vector<double>& x,
                                                  const std::vector<double>& y);

// The axis a trace is drawn on, without the rate and length of the mean.
struct AxisChoice {
  AxisUnit unit = kAudioHz;
  RfMapping map;       // the RF axis, in RF mode
  double clock = 1.0;  // the clock correction of the bin frequencies
};

// What the waterfall asks of every new mean: its levels over [lo, hi] in
// `columns` columns.
struct RowRequest {
  std::uint64_t id = 0;  // changes with whatever the rows depend on
  double lo = 0.0, hi = 0.0;
  std::size_t columns = 0;
};

// A waterfall row of one mean, made on the capture worker.
struct PreparedRow {
  std::uint64_t id = 0;  // of the request it answers
  std::uint64_t serial = 0;
  int fs = 0, fft_len = 0;
  std::int64_t utc_ms = 0;  // when the mean was published
  std::vector<float> levels;
};

// The live trace: each new mean built into a trace and plot points on the
// capture worker, on the axis the GUI thread asked for last, and handed to the
// curve on the GUI thread; a mean is never drawn on an axis of another rate or
// length. A million-point job stays off the GUI thread unless the axis just
// changed.
//
// Threads: prepare() is the capture worker's; everything else is the GUI
// thread's. This class holds all of the view's code that two threads share.
class TraceFeed {
 public:
  // `curve` shows the trace. `dispose` takes objects whose release frees
  // megabytes, to free them on another thread.
  TraceFeed(QCPGraph* curve, std::function<void(std::shared_ptr<const void>)> dispose);
  TraceFeed(const TraceFeed&) = delete;
  TraceFeed& operator=(const TraceFeed&) = delete;

  // Capture worker: builds the trace and points of a new mean, and its
  // waterfall row while one is asked for.
  void prepare(const std::shared_ptr<const DisplaySpectrum>& spectrum);

  // GUI thread: the rows every later mean brings (nothing: none); rows made
  // for an earlier request are dropped.
  void request_rows(std::optional<RowRequest> request);
  // GUI thread: the rows made since the last call, oldest first; at most
  // kMaxPendingRows, the newest, when the GUI thread fell behind.
  std::vector<PreparedRow> take_rows();
  static constexpr std::size_t kMaxPendingRows = 256;

  // GUI thread: while on, the worker keeps each bin's loudest level over
  // every mean (not only those drawn), from the mean on show when it was
  // switched on or `generation` last changed; another axis starts it anew.
  void request_hold(bool on, std::uint64_t generation);
  // GUI thread: the points of the hold as of the mean drawn last; null while
  // it is off or nothing is drawn.
  const QSharedPointer<QCPGraphDataContainer>& hold_points() const { return hold_points_; }

  // GUI thread: shows `spectrum`, or a newer mean prepared since, on `axis`;
  // later means are prepared on it. True when the curve changed; false too
  // when memory ran out, and the curve keeps what it shows.
  bool draw(const std::shared_ptr<const DisplaySpectrum>& spectrum, const AxisChoice& axis);

  // GUI thread: takes the trace off the curve (a restart, a device that stopped
  // delivering); the next draw shows a mean whatever its serial. True when
  // something was shown.
  bool clear();
  // What is on the curve (no x before the first draw).
  const Trace& trace() const { return current_; }
  QSharedPointer<QCPGraphDataContainer> points() const { return curve_->data(); }
  // The axis of the trace drawn; null before the first draw.
  const AxisChoice* axis() const { return drawn_key_ ? &drawn_key_->axis : nullptr; }
  std::uint64_t serial() const { return drawn_serial_; }
  // Changes whenever the trace does.
  std::uint64_t generation() const { return generation_; }
  // Changes whenever a trace is drawn on another axis (rate, length, unit,
  // mapping or clock) than the one before; not when the curve is cleared.
  std::uint64_t axis_serial() const { return axis_serial_; }
  // When the mean on the curve was published (UTC, ms since 1970).
  std::int64_t drawn_utc_ms() const { return drawn_utc_ms_; }

 private:
  struct AxisKey {
    int fs = 0;
    int fft_len = 0;
    AxisChoice axis;
    bool operator==(const AxisKey& o) const;
  };
  // The axis of the last key asked for; one per thread.
  class AxisCache {
   public:
    std::shared_ptr<const std::vector<double>> axis(const AxisKey& key);

   private:
    std::optional<AxisKey> key_;
    std::shared_ptr<const std::vector<double>> freqs_;  // bins of key_'s rate, length and clock
    std::shared_ptr<const std::vector<double>> axis_;
  };
  struct Built {
    Trace trace;
    QSharedPointer<QCPGraphDataContainer> points;
  };
  struct Prepared {
    std::uint64_t serial = 0;
    AxisKey key;
    Built built;
    std::int64_t utc_ms = 0;
    // The hold up to and with this mean, while one is kept.
    std::uint64_t hold_generation = 0;
    QSharedPointer<QCPGraphDataContainer> hold;
  };
  struct HoldRequest {
    bool on = false;
    std::uint64_t generation = 0;
  };
  static AxisKey key_of(const DisplaySpectrum& spectrum, const AxisChoice& axis);
  static Built build(const std::shared_ptr<const DisplaySpectrum>& spectrum, const AxisKey& key,
                     AxisCache& axes);

  QCPGraph* curve_;
  std::function<void(std::shared_ptr<const void>)> dispose_;

  // Shared by both threads.
  std::mutex mutex_;
  AxisChoice requested_;
  std::shared_ptr<const Prepared> prepared_;
  std::optional<RowRequest> row_request_;
  std::deque<PreparedRow> rows_;
  HoldRequest hold_request_;

  // The worker's hold.
  MaxHold worker_hold_;
  std::optional<AxisKey> worker_hold_key_;
  std::uint64_t worker_hold_generation_ = 0;

  AxisCache worker_axes_;  // the worker's

  // The GUI thread's.
  AxisCache axes_;
  std::optional<AxisKey> drawn_key_;
  std::optional<AxisKey> last_key_;  // kept when the curve is cleared
  std::uint64_t drawn_serial_ = 0;
  std::uint64_t generation_ = 0;
  std::uint64_t axis_serial_ = 0;
  std::int64_t drawn_utc_ms_ = 0;
  QSharedPointer<QCPGraphDataContainer> hold_points_;
  Trace current_;
};

}  // namespace quenlit
