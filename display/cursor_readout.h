#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "trace/refresh.h"

class QCustomPlot;
class QLabel;

namespace quenlit {

// The level of a trace at `at` as the plot draws it: the straight line between
// the two points around it. Nothing outside the trace. `x` ascends.
std::optional<double> trace_level_at(const std::vector<double>& x, const std::vector<double>& y,
                                     double at);

// "1000.0 Hz   -23.4 dB": the position with the peaks' decimals, in the axis
// unit, and the level to 0.1 dB.
std::string cursor_text(double x, double db, int prec, bool rf_mode);

// Shows the frequency and the trace's level under the mouse in the plot's
// top right corner while the mouse is over the plot, and nothing once it
// leaves. A label over the plot rather than a plot item: following the mouse
// never costs a replot. GUI thread.
class CursorReadout : public QObject {
 public:
  // `trace` gives the trace on screen (no x while nothing is drawn).
  CursorReadout(QCustomPlot* plot, std::function<const Trace&()> trace);

  // Follows a new trace or axis under a mouse that has not moved.
  void refresh();
  QLabel* label() const { return label_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void show_at(double pixel_x);

  QCustomPlot* plot_;
  std::function<const Trace&()> trace_;
  QLabel* label_;
  std::optional<double> pixel_x_;  // the mouse's, while it is over the plot
};

}  // namespace quenlit
