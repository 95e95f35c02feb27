#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/axis_unit.h"
#include "display/trace_feed.h"
#include "trace/refresh.h"
#include "trace/waterfall.h"

class QCPItemStraightLine;
class QCustomPlot;
class QLabel;

namespace quenlit {

class WaterfallMap;

// The waterfall under the spectrum: one row per new mean, the newest at the
// top, each row the spectrum's trace reduced by the capture worker to the
// waterfall's pixel columns. It shares the spectrum's x axis exactly (range,
// unit and the left and right edges of the axis rect, so that a column lies
// under the same pixels as the trace above it), colours its levels from dark
// at the spectrum's lowest Y to bright at its highest, marks its rows' UTC
// times on the left axis and shows the cell under the mouse. Its memory is
// one colour and one level per pixel of its plot, whatever the run's length;
// a change of the frequency window or the axis (unit, mapping, clock, rate,
// frame length) starts it anew. GUI thread.
class WaterfallView : public QObject {
 public:
  // `spectrum` is the plot whose x axis and Y range it follows.
  WaterfallView(QWidget* parent, QCustomPlot* spectrum);
  ~WaterfallView() override;
  WaterfallView(const WaterfallView&) = delete;
  WaterfallView& operator=(const WaterfallView&) = delete;

  QCustomPlot* plot() const { return plot_; }
  bool shown() const { return shown_; }
  // Hidden, it asks nothing of the worker and drops its rows.
  void set_shown(bool on, TraceFeed& feed);

  // One refresh, after the spectrum's: the x axis and colours from the
  // spectrum plot, the rows that new means brought. `live` is the trace on
  // the spectrum plot. True when its plot changed.
  bool draw(TraceFeed& feed, const Trace& live);

  // The tracks' markers carried down into the rows: each track's frequency
  // on the axis and its colour. Cheap when nothing changed.
  void mark_tracks(const std::vector<std::pair<double, QColor>>& marks);

  const WaterfallRows& rows() const { return rows_; }
  // The readout of the cell at a position in the plot ("1000.0 Hz   12:34:56
  // UTC   -23.4 dB"); nothing where there is no row or no level.
  std::optional<QString> readout_at(QPointF position) const;
  QLabel* readout() const { return label_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Key {
    std::uint64_t axis = 0;
    double lo = 0.0, hi = 0.0;
    bool operator==(const Key& o) const { return axis == o.axis && lo == o.lo && hi == o.hi; }
  };
  // The columns and rows the plot has room for, with its margins set to the
  // spectrum's; nothing while it has no room.
  std::optional<std::pair<std::size_t, std::size_t>> fit_to_spectrum();
  void restart(TraceFeed& feed, const Key& key, std::size_t columns, std::size_t capacity);
  void show_readout();
  void follow_cursor(std::optional<double> x);

  QCustomPlot* spectrum_;
  QCustomPlot* plot_;
  WaterfallMap* map_;
  QLabel* label_;
  QCPItemStraightLine* cursor_line_;
  std::vector<QCPItemStraightLine*> track_lines_;
  std::vector<std::pair<double, QColor>> marked_;
  bool shown_ = false;

  WaterfallRows rows_;
  std::optional<Key> key_;
  RowRequest request_;
  std::uint64_t last_serial_ = 0;
  std::optional<ColourScale> colours_;
  AxisUnit unit_ = kAudioHz;
  double bin_res_ = 0.0;
  std::optional<QPointF> mouse_;  // over the waterfall
};

}  // namespace quenlit
