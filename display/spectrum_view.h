#pragma once

#include <qcustomplot.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/peaks.h"
#include "analysis/rf_axis.h"
#include "capture/averager.h"
#include "display/cursor_readout.h"
#include "trace/refresh.h"

namespace quenlit {

// The plot points of a trace, in one container that is never changed once
// built: plots and threads may share it. Throws std::bad_alloc.
QSharedPointer<QCPGraphDataContainer> make_points(const std::vector<double>& x,
                                                  const std::vector<double>& y);

// What the window reads from its controls for one refresh.
struct ViewInputs {
  std::shared_ptr<const DisplaySpectrum> spectrum;  // the latest mean, never null
  bool rf_mode = false;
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

// The peaks that the status line lists, in its order, with its texts.
struct ListedPeaks {
  std::vector<std::string> texts;  // loudest first
  std::vector<Peak> peaks;         // of those texts
  bool rf_mode = false;            // positions in kHz
  bool operator==(const ListedPeaks&) const = default;
};

// What the window writes into its status lines after a refresh.
struct ViewTexts {
  std::string status;                // the peak status line
  std::optional<std::string> delta;  // the delta line, while a reference is held
  // What the status line lists, for a measurement run.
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

// The plot and everything about drawing it: the live and reference traces,
// the axis and trace caches, the peak search, the peak labels and the Y range.
// Work is done only for what changed, so a refresh with nothing new costs next
// to nothing.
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

  // Capture worker: builds the trace and points of a new mean on the axis the
  // GUI drew last, so that a new mean reaches the screen without a
  // million-point job on the GUI thread.
  void prepare(const std::shared_ptr<const DisplaySpectrum>& spectrum);

  // One refresh: the trace, the reference, the x window, the peaks, Auto Y and
  // the labels, in that order.
  ViewTexts draw(const ViewInputs& in);

  // Keeps the trace on screen as the reference; false when nothing is drawn yet.
  bool freeze();
  void clear_reference();
  void set_x_title(bool rf_mode);
  // The Y fields' range, when both read and lower < upper.
  void apply_y_fields(std::string_view lower, std::string_view upper);

  const Trace& current_trace() const { return current_; }
  // The loudest peak listed by the last refresh, for calibrating the clock;
  // nothing when none was in view.
  std::optional<MeasuredPeak> strongest_peak() const;
  // What the status line lists after the last refresh.
  const ListedPeaks& listed() const { return listed_; }
  std::uint64_t drawn_serial() const { return drawn_serial_; }
  const std::optional<Trace>& reference() const { return reference_; }

 private:
  // The axis a trace is drawn on.
  struct AxisKey {
    int fs = 0;
    int fft_len = 0;
    double clock = 1.0;  // the clock correction of the bin frequencies
    bool rf_mode = false;
    RfMapping map;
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
  struct Prepared {
    std::uint64_t serial = 0;
    AxisKey key;
    Trace trace;
    QSharedPointer<QCPGraphDataContainer> points;
  };
  struct Built {
    Trace trace;
    QSharedPointer<QCPGraphDataContainer> points;
  };
  static Built build(const std::shared_ptr<const DisplaySpectrum>& spectrum, const AxisKey& key,
                     AxisCache& axes);

  bool draw_trace(const ViewInputs& in);
  bool draw_reference();
  bool apply_window(const Window& window);
  bool apply_auto_y(const Window& window);
  // Labels the peaks; returns the status texts and the peaks listed there.
  std::vector<Peak> draw_labels(const std::vector<Peak>& loudest, int prec, const ViewInputs& in,
                                std::vector<std::string>& status, bool& changed);
  std::optional<std::string> delta_text(const std::vector<Peak>& shown, const Window& window,
                                        int prec, const ViewInputs& in);

  std::function<void(std::shared_ptr<const void>)> dispose_;
  QCustomPlot* plot_ = nullptr;
  QCPGraph* curve_ = nullptr;
  QCPGraph* reference_curve_ = nullptr;
  CursorReadout* cursor_ = nullptr;  // owned by the plot

  // Shared with the capture worker.
  std::mutex prepare_mutex_;
  AxisKey requested_;  // fs and fft_len unused
  std::shared_ptr<const Prepared> prepared_;
  AxisCache worker_axes_;  // worker only

  // What is drawn.
  AxisCache axes_;
  std::optional<AxisKey> drawn_key_;
  std::uint64_t drawn_serial_ = 0;
  std::uint64_t trace_generation_ = 0;
  Trace current_;

  // The peak search of the trace and window drawn last.
  struct SearchKey {
    std::uint64_t generation = 0;
    double v_min = 0.0, v_max = 0.0;
    int count = 0;  // peaks kept
    bool exact = false;
    bool operator==(const SearchKey&) const = default;
    bool same_points(const SearchKey& o) const {
      return generation == o.generation && v_min == o.v_min && v_max == o.v_max;
    }
  };
  std::optional<SearchKey> searched_;
  LoudestInWindow peaks_;
  std::optional<std::optional<YRange>> auto_range_;  // outer: not yet computed

  struct LabelSpec {
    std::string text;
    double x = 0.0, y = 0.0;
    bool vertical = false;
    // Where above its peak it would be cut: hanging from the top edge beside
    // the peak's line, on its right (+1) or, without room there, its left (-1).
    int hangs = 0;
    bool operator==(const LabelSpec&) const = default;
  };
  // Hangs the label from the top when above its point it would reach past it.
  void fit_below_top(LabelSpec& label, const QRect& area, const QFontMetrics& metrics) const;
  std::vector<LabelSpec> drawn_labels_;
  // Everything the labels and the status entries are made from: when none of
  // it changed, the last ones stand (most ticks bring nothing new).
  struct LabelKey {
    SearchKey search;
    int prec = 0;
    bool rf_mode = false;
    std::string current_khz;
    bool vertical = false;
    QCPRange x, y;
    QRect area;
    bool visible = false;
    bool operator==(const LabelKey&) const = default;
  };
  std::optional<LabelKey> labelled_;
  std::vector<QCPItemText*> text_items_;
  ListedPeaks listed_;

  std::optional<Trace> reference_;
  QSharedPointer<QCPGraphDataContainer> reference_points_;
  bool reference_drawn_ = true;
  std::uint64_t reference_generation_ = 0;
  std::optional<SearchKey> reference_searched_;
  std::vector<Peak> reference_peaks_;  // every one in the window, or its loudest when exact
};

}  // namespace quenlit
