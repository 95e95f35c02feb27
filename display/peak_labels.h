#pragma once

#include <qcustomplot.h>

#include <optional>
#include <string>
#include <vector>

#include "analysis/axis_unit.h"
#include "analysis/peaks.h"
#include "display/peak_search.h"

namespace quenlit {

// The peaks that the status line lists, in its order, with its texts.
struct ListedPeaks {
  std::vector<std::string> texts;  // loudest first
  std::vector<Peak> peaks;         // of those texts
  AxisUnit unit = kAudioHz;        // of their positions
  bool operator==(const ListedPeaks&) const = default;
};

// What the labels of one refresh are made from, besides the plot's own
// ranges and geometry.
struct LabelInputs {
  int prec = 0;               // decimals of the texts
  AxisUnit unit = kAudioHz;   // of the axis the texts are for
  std::string current_khz;    // the "Current (kHz):" text, for shortened RF labels
  bool vertical = false;
  AxisUnit listed_unit = kAudioHz;  // of the trace the peaks come from
};

// The labels over the peaks on the plot and the status line's entries:
// placed above each peak, turned when asked, and hung from the top edge
// beside the peak's line where above it they would be cut. Made again only
// when something they are made from changed, and plot items replaced only
// when a label did. GUI thread.
class PeakLabels {
 public:
  explicit PeakLabels(QCustomPlot* plot) : plot_(plot) {}

  // Labels `loudest` (of the search `search`); true when the plot changed.
  bool place(const std::vector<Peak>& loudest, const SearchKey& search, const LabelInputs& in);
  // Takes every label off the plot and lists nothing; true when any was shown.
  bool clear();
  // What the status line lists after the last place().
  const ListedPeaks& listed() const { return listed_; }

 private:
  struct LabelSpec {
    std::string text;
    double x = 0.0, y = 0.0;
    bool vertical = false;
    // Where above its peak it would be cut: hanging from the top edge beside
    // the peak's line, on its right (+1) or, without room there, its left (-1).
    int hangs = 0;
    bool operator==(const LabelSpec&) const = default;
  };
  // Everything the labels and the status entries are made from: when none of
  // it changed, the last ones stand (most ticks bring nothing new).
  struct LabelKey {
    SearchKey search;
    int prec = 0;
    AxisUnit unit = kAudioHz;
    std::string current_khz;
    bool vertical = false;
    QCPRange x, y;
    QRect area;
    bool visible = false;
    bool operator==(const LabelKey&) const = default;
  };
  // Hangs the label from the top when above its point it would reach past it.
  void fit_below_top(LabelSpec& label, const QRect& area, const QFontMetrics& metrics) const;
  // Makes the plot's items show `labels`.
  void show(const std::vector<LabelSpec>& labels);

  QCustomPlot* plot_;
  std::optional<LabelKey> labelled_;
  std::vector<LabelSpec> drawn_labels_;
  std::vector<QCPItemText*> text_items_;
  ListedPeaks listed_;
};

}  // namespace quenlit
