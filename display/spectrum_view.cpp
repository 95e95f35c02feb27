#include "display/spectrum_view.h"

#include <algorithm>
#include <new>

#include "analysis/estimator.h"
#include "analysis/number.h"
#include "analysis/text_format.h"
#include "display/plot_style.h"
#include "trace/reference.h"

namespace quenlit {

namespace {
// Pixels between a hanging label and its peak's line.
constexpr int kHangGap = 3;
}  // namespace

namespace {

// The first k peaks of a trace in the window by level, by the estimator chosen.
LoudestInWindow loudest_of(const Trace& t, const Window& window, int k, bool exact) {
  if (exact) {
    return loudest_in_window_exact(t.x->data(), t.y->data(), *t.maxima, window.v_min,
                                   window.v_max, k, static_cast<std::size_t>(t.fft_len));
  }
  return loudest_in_window(t.x->data(), t.y->data(), *t.maxima, window.v_min, window.v_max, k);
}

// One bin in the trace's axis unit.
double axis_bin(const Trace& t) {
  const std::vector<double>& x = *t.x;
  return x.size() > 1 ? x[1] - x[0] : 0.0;
}

}  // namespace

QSharedPointer<QCPGraphDataContainer> make_points(const std::vector<double>& x,
                                                  const std::vector<double>& y) {
  const auto n = static_cast<qsizetype>(x.size());
  QVector<QCPGraphData> points;
  // Qt's containers do not throw when memory runs out; a reservation that
  // failed shows as a smaller capacity.
  points.reserve(n);
  if (points.capacity() < n) throw std::bad_alloc();
  points.resize(n);
  QCPGraphData* out = points.data();
  for (qsizetype i = 0; i < n; ++i) out[i] = {x[static_cast<std::size_t>(i)], y[static_cast<std::size_t>(i)]};
  auto data = QSharedPointer<QCPGraphDataContainer>::create();
  data->set(points, true);  // shares the vector, no copy
  return data;
}

bool SpectrumView::AxisKey::operator==(const AxisKey& o) const {
  return fs == o.fs && fft_len == o.fft_len && clock == o.clock && rf_mode == o.rf_mode &&
         map.base_khz == o.map.base_khz && map.flipped == o.map.flipped &&
         map.fallback == o.map.fallback;
}

std::shared_ptr<const std::vector<double>> SpectrumView::AxisCache::axis(const AxisKey& key) {
  if (key_ && *key_ == key) return axis_;
  const bool same_bins =
      key_ && key_->fs == key.fs && key_->fft_len == key.fft_len && key_->clock == key.clock;
  // The old arrays go before the new ones are built: at 2^21 each is 8 MB.
  key_.reset();
  axis_.reset();
  if (!same_bins) {
    freqs_.reset();
    freqs_ = std::make_shared<const std::vector<double>>(bin_frequencies(key.fs, key.fft_len, key.clock));
  }
  axis_ = key.rf_mode ? std::make_shared<const std::vector<double>>(
                            plot_axis(*freqs_, true, key.map))
                      : freqs_;
  key_ = key;
  return axis_;
}

SpectrumView::SpectrumView(QWidget* parent,
                           std::function<void(std::shared_ptr<const void>)> dispose)
    : dispose_(std::move(dispose)) {
  plot_ = new QCustomPlot(parent);
  plot_->setObjectName(QStringLiteral("plot_widget"));
  plot_->yAxis->setLabel(QStringLiteral("Magnitude (dB)"));
  plot_->xAxis->setLabel(QStringLiteral("Audio (Hz)"));
  style_plot(plot_);
  // A million points per trace: the fast polyline path keeps a replot in milliseconds.
  plot_->setPlottingHint(QCP::phFastPolylines, true);
  plot_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  curve_ = plot_->addGraph();
  curve_->setObjectName(QStringLiteral("curve"));
  curve_->setPen(QPen(QColor(QStringLiteral("#00FF00")), 1.5, Qt::SolidLine));
  reference_curve_ = plot_->addGraph();
  reference_curve_->setObjectName(QStringLiteral("snapshot_curve"));
  reference_curve_->setPen(QPen(QColor(QStringLiteral("#FF3333")), 1, Qt::DashLine));
  cursor_ = new CursorReadout(plot_, [this]() -> const Trace& { return current_; });
}

SpectrumView::~SpectrumView() = default;

SpectrumView::Built SpectrumView::build(const std::shared_ptr<const DisplaySpectrum>& spectrum,
                                        const AxisKey& key, AxisCache& axes) {
  Built b;
  b.trace = build_trace(spectrum, axes.axis(key), key.rf_mode, key.rf_mode && key.map.flipped);
  b.points = make_points(*b.trace.x, *b.trace.y);
  return b;
}

void SpectrumView::prepare(const std::shared_ptr<const DisplaySpectrum>& spectrum) {
  AxisKey key;
  {
    std::lock_guard lock(prepare_mutex_);
    key = requested_;
  }
  key.fs = spectrum->fs;
  key.fft_len = spectrum->fft_len;
  std::shared_ptr<Prepared> next;
  try {
    Built b = build(spectrum, key, worker_axes_);
    next = std::make_shared<Prepared>(Prepared{spectrum->serial, key, std::move(b.trace),
                                               std::move(b.points)});
  } catch (const std::bad_alloc&) {
    // Nothing prepared: the GUI thread tries itself, and keeps what it shows
    // when that fails too.
  }
  std::shared_ptr<const Prepared> old;
  std::lock_guard lock(prepare_mutex_);
  old = std::move(prepared_);
  prepared_ = std::move(next);
}

ViewTexts SpectrumView::draw(const ViewInputs& in) {
  bool dirty = draw_trace(in);
  dirty = draw_reference() || dirty;

  const Window window = in.window.value_or(Window{0.0, 1000.0});
  if (in.window) dirty = apply_window(window) || dirty;

  // Peaks: searched again only when the trace, the window, the count or the
  // estimator changed.
  const SearchKey key{trace_generation_, window.v_min, window.v_max, in.peak_count, in.exact};
  if (searched_ != key) {
    peaks_ = loudest_of(current_, window, in.peak_count, in.exact);
    if (!searched_ || !searched_->same_points(key)) auto_range_.reset();
    searched_ = key;
  }
  const int prec = label_precision(current_.bin_res, in.rf_mode);
  if (in.auto_y && peaks_.any) dirty = apply_auto_y(window) || dirty;

  ViewTexts out;
  std::vector<std::string> status;
  bool labels_changed = false;
  const std::vector<Peak> shown = draw_labels(peaks_.loudest, prec, in, status, labels_changed);
  out.status = peaks_status_line(status);
  out.delta = delta_text(shown, window, prec, in);
  if (dirty || labels_changed) {
    plot_->replot(QCustomPlot::rpQueuedReplot);
    cursor_->refresh();
  }
  listed_ = ListedPeaks{std::move(status), shown, current_.rf_mode};
  out.serial = drawn_serial_;
  out.listed = listed_;
  out.precision = prec;
  out.bin_res = current_.bin_res;
  return out;
}

// Rebuilt only for a new mean or a changed axis.
bool SpectrumView::draw_trace(const ViewInputs& in) {
  const DisplaySpectrum& s = *in.spectrum;
  const AxisKey key{s.fs, s.fft_len, in.clock, in.rf_mode, in.rf_mode ? in.map : RfMapping{}};
  std::shared_ptr<const Prepared> ready;
  {
    std::lock_guard lock(prepare_mutex_);
    requested_ = key;  // the next mean arrives prepared on this axis
    ready = prepared_;
  }
  if (drawn_key_ && *drawn_key_ == key && s.serial <= drawn_serial_) return false;

  Built next;
  std::uint64_t serial = s.serial;
  // The worker may have prepared a newer mean since `s` was taken: as good to draw.
  if (ready && ready->serial >= s.serial && ready->key == key) {
    next = Built{ready->trace, ready->points};
    serial = ready->serial;
  } else {
    try {
      next = build(in.spectrum, key, axes_);
    } catch (const std::bad_alloc&) {
      return false;  // keeps showing what it has until memory allows more
    }
  }
  // The previous trace and points are freed on the worker: unmapping tens of
  // megabytes would cost this thread a millisecond or more.
  dispose_(std::make_shared<const Trace>(std::move(current_)));
  dispose_(std::make_shared<const QSharedPointer<QCPGraphDataContainer>>(curve_->data()));
  current_ = std::move(next.trace);
  curve_->setData(next.points);
  drawn_key_ = key;
  drawn_serial_ = serial;
  ++trace_generation_;
  return true;
}

std::optional<MeasuredPeak> SpectrumView::strongest_peak() const {
  if (!drawn_key_ || peaks_.loudest.empty()) return std::nullopt;
  const AxisKey& key = *drawn_key_;
  double hz = peaks_.loudest.front().x;
  if (key.rf_mode) hz = audio_hz_at(key.map, hz);
  hz /= key.clock;
  return MeasuredPeak{hz, format_fixed(hz, label_precision(current_.bin_res, false))};
}

bool SpectrumView::draw_reference() {
  if (!reference_ || reference_drawn_) return false;
  reference_curve_->setData(reference_points_);
  reference_drawn_ = true;
  return true;
}

// The user's own panning lasts until the next refresh.
bool SpectrumView::apply_window(const Window& window) {
  const QCPRange before = plot_->xAxis->range();
  if (before.lower == window.v_min && before.upper == window.v_max) return false;
  plot_->xAxis->setRange(window.v_min, window.v_max);
  return plot_->xAxis->range() != before;
}

bool SpectrumView::apply_auto_y(const Window& window) {
  if (!auto_range_) {
    const std::vector<double>& x = *current_.x;
    auto_range_ = auto_y_range(x.data(), current_.y->data(), x.size(), window.v_min, window.v_max);
  }
  const std::optional<YRange>& range = *auto_range_;
  if (!range) return false;
  const QCPRange before = plot_->yAxis->range();
  if (before.lower == range->lower && before.upper == range->upper) return false;
  plot_->yAxis->setRange(range->lower, range->upper);
  return plot_->yAxis->range() != before;
}

std::vector<Peak> SpectrumView::draw_labels(const std::vector<Peak>& loudest, int prec,
                                            const ViewInputs& in,
                                            std::vector<std::string>& status, bool& changed) {
  const QCPRange levels = plot_->yAxis->range();
  const QRect area = plot_->axisRect()->rect();
  LabelKey key{searched_.value_or(SearchKey{}), prec,      in.rf_mode,
               in.current_khz,                  in.vertical_labels,
               plot_->xAxis->range(),           levels,
               area,                            plot_->isVisible()};
  if (labelled_ == key) {  // the last refresh made them, and listed them
    changed = false;
    status = listed_.texts;
    return listed_.peaks;
  }
  std::vector<LabelSpec> labels;
  std::vector<Peak> shown;
  // A plot not on screen has no geometry yet; its labels are placed again
  // on the first refresh after it is shown.
  std::optional<QFontMetrics> metrics;
  if (plot_->isVisible() && area.height() > 0) {
    metrics.emplace(text_items_.empty() ? plot_->font() : text_items_.front()->font());
  }
  for (const Peak& p : loudest) {
    const std::optional<PeakText> text = peak_text(p.x, prec, in.rf_mode, in.current_khz);
    if (!text) continue;  // this peak gets neither a label nor a status entry
    status.push_back(text->status);
    shown.push_back(p);
    // Below the levels shown a label would only appear as a fragment along
    // the bottom axis: the status line lists the peak, the plot does not.
    if (p.db < levels.lower) continue;
    LabelSpec label{text->label, p.x, p.db + 2.0, in.vertical_labels};
    if (metrics) fit_below_top(label, area, *metrics);
    labels.push_back(std::move(label));
  }
  // Items are replaced only when something about them changed; the plot then
  // shows exactly what recreating them every refresh would show.
  labelled_ = std::move(key);
  changed = labels != drawn_labels_;
  if (!changed) return shown;
  // Existing items take the new texts and places; only the difference in
  // number is created or removed.
  while (text_items_.size() > labels.size()) {
    plot_->removeItem(text_items_.back());
    text_items_.pop_back();
  }
  while (text_items_.size() < labels.size()) {
    auto* item = new QCPItemText(plot_);
    item->setColor(QColor(QStringLiteral("#0F0")));
    item->position->setType(QCPItemPosition::ptPlotCoords);
    text_items_.push_back(item);
  }
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const LabelSpec& l = labels[i];
    QCPItemText* item = text_items_[i];
    item->setText(QString::fromStdString(l.text));
    item->position->setCoords(l.x, l.y);
    // The alignment names the point of the unturned text that sits at the
    // position; a turned label turns about it.
    if (l.vertical) {
      item->setRotation(-90);
      if (l.hangs == 0) {
        // Left middle at the point: reads upwards from just above the peak.
        item->setPositionAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        item->setPadding(QMargins());
      } else {
        // Its end at the top edge, beside the peak's line.
        item->setPositionAlignment(Qt::AlignRight | (l.hangs > 0 ? Qt::AlignTop : Qt::AlignBottom));
        item->setPadding(QMargins(0, kHangGap, 0, kHangGap));
      }
    } else {
      item->setRotation(0);
      if (l.hangs == 0) {
        item->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        item->setPadding(QMargins());
      } else {
        item->setPositionAlignment((l.hangs > 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignTop);
        item->setPadding(QMargins(kHangGap, 0, kHangGap, 0));
      }
    }
  }
  drawn_labels_ = std::move(labels);
  return shown;
}

void SpectrumView::fit_below_top(LabelSpec& label, const QRect& area,
                                 const QFontMetrics& metrics) const {
  const int length = metrics.horizontalAdvance(QString::fromStdString(label.text));
  const int height = label.vertical ? length : metrics.height();
  if (plot_->yAxis->coordToPixel(label.y) - height >= area.top()) return;
  const int across = (label.vertical ? metrics.height() : length) + 2 * kHangGap;
  label.y = plot_->yAxis->range().upper;
  label.hangs = plot_->xAxis->coordToPixel(label.x) + across <= area.right() ? 1 : -1;
}

std::optional<std::string> SpectrumView::delta_text(const std::vector<Peak>& shown,
                                                    const Window& window, int prec,
                                                    const ViewInputs& in) {
  if (!reference_) return std::nullopt;
  // Exact: the live peaks pair only with the reference's own loudest, found
  // the same way, so a noise maximum of the reference is never the partner.
  const SearchKey key{reference_generation_, window.v_min, window.v_max,
                      in.exact ? in.peak_count : 0, in.exact};
  if (reference_searched_ != key) {
    try {
      if (in.exact) {
        reference_peaks_ = loudest_of(*reference_, window, in.peak_count, true).loudest;
      } else {
        refine_peaks(reference_->x->data(), reference_->y->data(), *reference_->maxima,
                     window.v_min, window.v_max, reference_peaks_);
      }
    } catch (const std::bad_alloc&) {
      reference_searched_.reset();  // what the list holds now belongs to no search
      return std::nullopt;  // the delta line keeps its text until memory allows more
    }
    reference_searched_ = key;
  }
  const DeltaInput delta{&shown, &reference_peaks_, reference_->rf_mode, in.rf_mode, prec};
  if (!in.exact) return delta_readout(delta);
  // Within 2 bins of the coarser of the two traces.
  return delta_readout(delta, 2.0 * std::max(axis_bin(current_), axis_bin(*reference_)));
}

bool SpectrumView::freeze() {
  if (!current_.x) return false;  // nothing drawn yet
  reference_ = current_;
  // The points on screen are never changed once built: the reference shares them.
  reference_points_ = curve_->data();
  reference_drawn_ = false;
  ++reference_generation_;
  return true;
}

void SpectrumView::clear_reference() {
  reference_.reset();
  reference_points_.reset();
  reference_drawn_ = true;
  reference_curve_->setData(QSharedPointer<QCPGraphDataContainer>::create());
  plot_->replot(QCustomPlot::rpQueuedReplot);
}

void SpectrumView::set_x_title(bool rf_mode) {
  plot_->xAxis->setLabel(rf_mode ? QStringLiteral("RF (kHz)") : QStringLiteral("Audio (Hz)"));
  plot_->replot(QCustomPlot::rpQueuedReplot);
}

void SpectrumView::apply_y_fields(std::string_view lower, std::string_view upper) {
  const auto lo = read_number(lower);
  const auto hi = read_number(upper);
  if (!lo || !hi || !(*lo < *hi)) return;
  plot_->yAxis->setRange(*lo, *hi);
  plot_->replot(QCustomPlot::rpQueuedReplot);
}

}  // namespace quenlit
