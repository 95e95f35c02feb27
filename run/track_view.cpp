/*
 * Draws the thinned readings of a run and their running mean as two graphs over one time axis,
 * beside a text label. Points come in through set_points() or add_point(), which change the data
 * without redrawing. set_ranges() has to follow them: it picks the marker style from the number of
 * points, scales the axes and queues the replot.
 */
#include "run/track_view.h"

#include <qcustomplot.h>

#include <QLabel>
#include <algorithm>

#include "display/plot_style.h"

namespace quenlit {

TrackView::TrackView(QWidget* parent) {
  // Plot and label belong to `parent` as Qt children, so this class keeps plain pointers and
  // deletes neither.
  plot_ = new QCustomPlot(parent);
  plot_->setObjectName(QStringLiteral("track_plot"));
  plot_->setFixedHeight(160);
  plot_->xAxis->setLabel(QStringLiteral("Elapsed (s)"));
  plot_->yAxis->setLabel(QStringLiteral("Rank 1 (Hz)"));
  // The spectrum's look, and its ticks, whose labels always differ.
  style_plot(plot_);
  readings_ = plot_->addGraph();
  readings_->setObjectName(QStringLiteral("track_readings"));
  readings_->setPen(QPen(QColor(QStringLiteral("#00A000")), 1));
  mean_ = plot_->addGraph();
  mean_->setObjectName(QStringLiteral("track_mean"));
  mean_->setPen(QPen(QColor(QStringLiteral("#FF8800")), 1.5));
  // Under the readings, which a steady tone would otherwise hide behind it.
  plot_->addLayer(QStringLiteral("mean"), plot_->layer(QStringLiteral("main")),
                  QCustomPlot::limBelow);
  mean_->setLayer(QStringLiteral("mean"));
  plot_->hide();

  label_ = new QLabel(parent);
  label_->setObjectName(QStringLiteral("track_label"));
  label_->setStyleSheet(QStringLiteral(
      "font-family:Consolas; color:#FFCC00; background:#000; padding:5px; border-top: 1px solid "
      "#333;"));
  label_->hide();
}

void TrackView::set_points(const std::vector<TrackPoints::Point>& points) {
  QVector<QCPGraphData> readings, means;
  readings.reserve(static_cast<qsizetype>(points.size()));
  means.reserve(static_cast<qsizetype>(points.size()));
  for (const TrackPoints::Point& p : points) {
    readings.append({p.t, p.f});
    means.append({p.t, p.mean});
  }
  // The true says the data is sorted by time already, which spares a sort; the caller must keep to
  // that order.
  readings_->data()->set(readings, true);
  mean_->data()->set(means, true);
}

void TrackView::add_point(const TrackPoints::Point& p, bool replace_last) {
  for (QCPGraph* g : {readings_, mean_}) {
    // The last key is looked up only in a graph that has data, as an empty one has no element
    // before its end.
    if (replace_last && !g->data()->isEmpty()) g->data()->remove((g->data()->constEnd() - 1)->key);
  }
  readings_->addData(p.t, p.f);
  mean_->addData(p.t, p.mean);
}

void TrackView::clear_points() {
  readings_->data()->clear();
  mean_->data()->clear();
  plot_->replot(QCustomPlot::rpQueuedReplot);
}

void TrackView::set_ranges(double t_end, double centre, double half_span, bool rf_mode) {
  // Dots mark the first readings, which a line alone would hardly show; later
  // they would cost the replot milliseconds for nothing.
  const bool dots = readings_->dataCount() <= 100;
  if (dots != dotted_) {
    readings_->setScatterStyle(dots ? QCPScatterStyle(QCPScatterStyle::ssDisc, 4)
                                    : QCPScatterStyle());
    dotted_ = dots;
  }
  // A 100 s run shows 0 to 102 s; the floor of 1 s keeps the range from being empty at time 0.
  plot_->xAxis->setRange(0.0, std::max(t_end * 1.02, 1.0));
  plot_->yAxis->setRange(centre - half_span, centre + half_span);
  plot_->yAxis->setLabel(rf_mode ? QStringLiteral("Rank 1 (kHz)") : QStringLiteral("Rank 1 (Hz)"));
  plot_->replot(QCustomPlot::rpQueuedReplot);
}

void TrackView::set_text(const std::string& text) { label_->setText(QString::fromStdString(text)); }

}  // namespace quenlit
