#pragma once

#include <qcustomplot.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/axis_unit.h"
#include "analysis/peaks.h"
#include "analysis/rf_axis.h"
#include "capture/averager.h"
#include "display/cursor_readout.h"
#include "display/peak_labels.h"
#include "display/peak_search.h"
#include "display/reference_trace.h"
#include "display/trace_feed.h"
#include "display/waterfall_view.h"
#include "trace/refresh.h"
#include "trace/waterfall.h"

namespace quenlit {

// What the window reads from its controls for one refresh.
struct ViewInputs {
  std::shared_ptr<const DisplaySpectrum> spectrum;  // the latest mean, never null
  AxisUnit unit = kAudioHz;
  RfMapping map;                  // the RF axis, in RF mode
  std::optional<Window> window;   // nothing when a field does not read: 0 to 1000, x range kept
  int peak_count = 10;
  bool vertical_labels = false;
  bool auto_y = false;
  // Every peak by the exact estimator, at its true level, and the delta paired
  // like with like; otherwise the parabola and the nearest reference peak.
  bool exact = false;
  std::string current_khz;        // the "Current (kHz):" text, for shortened RF labels
  // The sound card's clock correction (clock_factor): every frequency on the
  // axis is the measured one times this.
  double clock = 1.0;
};

// What the window writes into its status lines after a refresh.
struct ViewTexts {
  bool drawn = false;                // false: nothing drawn, no memory for it yet
  std::optional<std::string> delta;  // the delta line, while a reference is held
  // What the status line lists (the window words it), and a measurement run records.
  std::uint64_t serial = 0;  // of the mean drawn; a new mean has a higher one
  ListedPeaks listed;
  int precision = 0;     // decimals of the texts
  double bin_res = 0.0;  // Hz
};

// The strongest peak of a refresh as the sound card measured it.
struct MeasuredPeak {
  double audio_hz = 0.0;  // before the clock correction, in both modes
  std::string text;       // audio_hz with the decimals of an audio-mode label
};

// The plot, and the parts that draw on it: the live trace fed by the capture
// worker (TraceFeed), its peak search (PeakSearch), the peak labels
// (PeakLabels) and the reference with its delta (ReferenceTrace). This class
// joins them for one refresh, and keeps the x window and the Y range. Each
// part does work only for what changed, so a refresh with nothing new costs
// next to nothing.
//
// Threads: the GUI thread, except prepare(), which the capture worker calls
// with each new mean.
class SpectrumView {
 public:
  // `dispose` takes objects whose release frees megabytes, to free them on
  // another thread.
  SpectrumView(QWidget* parent, std::function<void(std::shared_ptr<const void>)> dispose);
  ~SpectrumView();
  SpectrumView(const SpectrumView&) = delete;
  SpectrumView& operator=(const SpectrumView&) = delete;

  QCustomPlot* plot() const { return plot_; }
  // The waterfall under the plot, hidden until shown.
  WaterfallView& waterfall() const { return *waterfall_; }
  void show_waterfall(bool on) { waterfall_->set_shown(on, feed_); }

  // Capture worker: builds the trace and points of a new mean on the axis the
  // GUI drew last, so that a new mean reaches the screen without a
  // million-point job on the GUI thread.
  void prepare(const std::shared_ptr<const DisplaySpectrum>& spectrum) { feed_.prepare(spectrum); }

  // One refresh: the trace, the reference, the x window, the peaks, Auto Y and
  // the labels, in that order.
  ViewTexts draw(const ViewInputs& in);

  // Takes the live trace and its labels off the plot (a restart, a device that
  // stopped delivering): nothing of an earlier stream stays on show. The next
  // refresh with a mean draws it whatever its serial; the reference stays.
  void clear_live();
  // Keeps the trace on screen as the reference; false when nothing is drawn yet.
  bool freeze();
  void clear_reference();
  void set_x_title(AxisUnit unit);
  // Max hold: a thin trace of each bin's loudest level over every mean since
  // it was switched on, cleared or the axis last changed, from the mean on
  // show then. Peaks are never read from it.
  void set_hold(bool on);
  bool hold() const { return hold_on_; }
  void clear_hold();
  // The Y fields' range, when both read and lower < upper.
  void apply_y_fields(std::string_view lower, std::string_view upper);

  const Trace& current_trace() const { return feed_.trace(); }
  // The loudest peak listed by the last refresh, for calibrating the clock;
  // nothing when none was in view.
  std::optional<MeasuredPeak> strongest_peak() const;
  // What the status line lists after the last refresh.
  const ListedPeaks& listed() const { return labels_.listed(); }
  std::uint64_t drawn_serial() const { return feed_.serial(); }
  // The axis of the trace drawn; null before the first draw.
  const AxisChoice* axis() const { return feed_.axis(); }
  const std::optional<Trace>& reference() const { return reference_.trace(); }

 private:
  bool apply_window(const Window& window);
  bool draw_hold();
  bool apply_auto_y();

  // In this order: the live curve is the plot's graph 0, the reference's graph 1.
  QCustomPlot* plot_;
  TraceFeed feed_;
  PeakSearch search_;
  PeakLabels labels_;
  ReferenceTrace reference_;
  CursorReadout* cursor_ = nullptr;  // owned by the plot
  std::unique_ptr<WaterfallView> waterfall_;
  // Graph 2, made when Hold is first switched on, drawn beneath the live
  // trace; its points come from the feed, which holds every mean.
  QCPGraph* hold_curve_ = nullptr;
  bool hold_on_ = false;
  std::uint64_t hold_generation_ = 0;
};

}  // namespace quenlit
