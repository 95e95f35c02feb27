/*
 * Turns the mouse's position over a plot into a corner label with the trace's level there. The
 * event filter stores the pointer's x in pixels, and refresh() runs that stored pixel through
 * show_at() again, so a new trace or axis range is read without a new event. Leaving the plot
 * clears the pixel, after which refresh() does nothing.
 */
#include "display/cursor_readout.h"

#include <qcustomplot.h>

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <algorithm>

#include "analysis/peaks.h"
#include "analysis/text_format.h"
#include "display/plot_style.h"

namespace quenlit {

std::optional<double> trace_level_at(const std::vector<double>& x, const std::vector<double>& y,
                                     double at) {
  // The negated range test also rejects a NaN position, and within the range lower_bound always
  // finds a point.
  if (x.empty() || x.size() != y.size() || !(at >= x.front() && at <= x.back())) return std::nullopt;
  const auto hi = std::lower_bound(x.begin(), x.end(), at);
  const std::size_t j = static_cast<std::size_t>(hi - x.begin());
  if (*hi == at || j == 0) return y[j];
  const std::size_t i = j - 1;
  // Points (10, -40) and (20, -20) read at 12.5 give t = 0.25 and a level of -35.
  const double t = (at - x[i]) / (x[j] - x[i]);
  return y[i] + t * (y[j] - y[i]);
}

std::string cursor_text(double x, double db, int prec, AxisUnit unit) {
  std::string text = format_fixed(x, prec) + ' ';
  text += unit.name;
  return text + "   " + format_fixed(db, 1) + " dB";
}

CursorReadout::CursorReadout(QCustomPlot* plot, std::function<const Trace&()> trace)
    : QObject(plot), plot_(plot), trace_(std::move(trace)), label_(new QLabel(plot)) {
  label_->setObjectName(QStringLiteral("cursor_label"));
  style_overlay_label(label_);
  // Moves without a button pressed reach the plot only with tracking on.
  plot_->setMouseTracking(true);
  plot_->installEventFilter(this);
}

bool CursorReadout::eventFilter(QObject* watched, QEvent* event) {
  if (watched == plot_) {
    if (event->type() == QEvent::MouseMove) {
      pixel_x_ = static_cast<QMouseEvent*>(event)->position().x();
      refresh();
    } else if (event->type() == QEvent::Leave) {
      pixel_x_.reset();
      label_->hide();
    }
  }
  // The base class returns false, so the plot still handles the event itself.
  return QObject::eventFilter(watched, event);
}

void CursorReadout::refresh() {
  if (pixel_x_) show_at(*pixel_x_);
}

void CursorReadout::show_at(double pixel_x) {
  const Trace& t = trace_();
  const QRect area = plot_->axisRect()->rect();
  const double at = plot_->xAxis->pixelToCoord(pixel_x);
  std::optional<double> level;
  // Pixels in the margins convert to coordinates too, so they are excluded before the trace is
  // read.
  if (t.x && pixel_x >= area.left() && pixel_x <= area.right()) level = trace_level_at(*t.x, *t.y, at);
  if (!level) {
    label_->hide();
    return;
  }
  const int prec = label_precision(t.bin_res, t.unit);
  label_->setText(QString::fromStdString(cursor_text(at, *level, prec, t.unit)));
  label_->adjustSize();
  label_->move(area.right() - label_->width() - 4, area.top() + 4);
  label_->show();
  label_->raise();
}

}  // namespace quenlit
