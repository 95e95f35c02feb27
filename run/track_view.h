#pragma once

#include <string>
#include <vector>

#include "run/track_stats.h"

class QCustomPlot;
class QCPGraph;
class QLabel;
class QWidget;

namespace quenlit {

// What a measurement run shows: the rank-1 frequency against elapsed time with
// the running mean (track_plot, 160 px high), and its status line
// (track_label, styled as the others). Both start hidden; the window places
// them.
//
// GUI thread.
class TrackView {
 public:
  explicit TrackView(QWidget* parent);

  QCustomPlot* plot() const { return plot_; }
  QLabel* label() const { return label_; }

  // All points anew, t ascending.
  void set_points(const std::vector<TrackPoints::Point>& points);
  // One more point after the others, in place of the last one when
  // `replace_last`: O(1), whatever the number shown.
  void add_point(const TrackPoints::Point& p, bool replace_last);
  void clear_points();
  // Time from 0 to a little past `t_end`; frequency centred on `centre`,
  // `half_span` either side, in kHz in RF mode.
  // Queues the replot.
  void set_ranges(double t_end, double centre, double half_span, bool rf_mode);
  void set_text(const std::string& text);

 private:
  QCustomPlot* plot_ = nullptr;
  QCPGraph* readings_ = nullptr;
  QCPGraph* mean_ = nullptr;
  bool dotted_ = false;
  QLabel* label_ = nullptr;
};

}  // namespace quenlit
