#pragma once

#include <QColor>

class QCustomPlot;
class QLabel;

namespace quenlit {

// The plot's look: light axes, ticks and titles on black, like the status
// lines below it, a faint grid, and tick labels that always differ. The
// traces keep their own pens (green live, red reference); on this background
// both read at well over 4.5:1. GUI thread.
struct PlotColours {
  QColor background{0, 0, 0};
  QColor axis{0xB0, 0xB0, 0xB0};         // axis lines and ticks
  QColor tick_labels{0xD8, 0xD8, 0xD8};
  QColor titles{0xE8, 0xE8, 0xE8};
  QColor grid{0xC8, 0xC8, 0xC8};         // drawn at 0.3 opacity
};

void style_plot(QCustomPlot* plot, const PlotColours& colours = PlotColours{});

// A readout shown over a plot beside the mouse: light text on a black box,
// transparent to the mouse, hidden until it has something to say.
void style_overlay_label(QLabel* label);

}  // namespace quenlit
