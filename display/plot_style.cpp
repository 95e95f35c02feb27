/*
 * Sets the colours of a plot's axes and grids, and the look and mouse behaviour of a label laid
 * over it.
 */
#include "display/plot_style.h"

#include <qcustomplot.h>

#include <QLabel>

#include "display/step_ticker.h"

namespace quenlit {

void style_plot(QCustomPlot* plot, const PlotColours& colours) {
  plot->setBackground(QBrush(colours.background));
  plot->axisRect()->setBackground(QBrush(colours.background));
  QColor grid = colours.grid;
  grid.setAlphaF(0.3);
  for (QCPAxis* axis : {plot->xAxis, plot->yAxis, plot->xAxis2, plot->yAxis2}) {
    axis->setBasePen(QPen(colours.axis));
    axis->setTickPen(QPen(colours.axis));
    axis->setSubTickPen(QPen(colours.axis));
    axis->setTickLabelColor(colours.tick_labels);
    axis->setLabelColor(colours.titles);
    // Starting from the grid's present pen keeps its width and dash style; only the colour
    // changes.
    QPen pen = axis->grid()->pen();
    pen.setColor(grid);
    axis->grid()->setPen(pen);
    // The 0 dB line is a grid line like the others, not a bright bar.
    axis->grid()->setZeroLinePen(pen);
  }
  for (QCPAxis* axis : {plot->xAxis, plot->yAxis}) {
    axis->grid()->setVisible(true);
    axis->setTicker(QSharedPointer<StepTicker>::create());
  }
}

void style_overlay_label(QLabel* label) {
  // Mouse events over the label go to the widget beneath it.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  QPalette colours = label->palette();
  colours.setColor(QPalette::Window, QColor(0, 0, 0));
  colours.setColor(QPalette::WindowText, QColor(0xE8, 0xE8, 0xE8));
  label->setPalette(colours);
  // A child widget leaves its background unpainted by default, so the Window colour set above
  // would not show without this.
  label->setAutoFillBackground(true);
  label->setMargin(3);
  label->hide();
}

}  // namespace quenlit
