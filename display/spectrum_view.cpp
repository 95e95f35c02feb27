/*
 * Carries out one refresh of the plot and the user's changes to it between refreshes. In draw()
 * the curves come first, then the x window, the peak search, the Y range, the labels and the
 * delta, each reading what the earlier steps left. The steps report whether they changed the
 * picture, and one queued replot serves them all. The hold is steered by requests to feed_ under a
 * rising generation number, and draw_hold() then puts its points on the curve.
 */
#include "display/spectrum_view.h"

#include "analysis/number.h"
#include "analysis/text_format.h"
#include "display/plot_style.h"

namespace quenlit {

namespace {

QCustomPlot* new_plot(QWidget* parent) {
  auto* plot = new QCustomPlot(parent);
  plot->setObjectName(QStringLiteral("plot_widget"));
  plot->yAxis->setLabel(QStringLiteral("Magnitude (dB)"));
  plot->xAxis->setLabel(QStringLiteral("Audio (Hz)"));
  style_plot(plot);
  // A million points per trace: the fast polyline path keeps a replot in milliseconds.
  plot->setPlottingHint(QCP::phFastPolylines, true);
  plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  return plot;
}

// The plot owns the graph; the pointer is only borrowed.
QCPGraph* new_curve(QCustomPlot* plot, const char* name, const QPen& pen) {
  QCPGraph* curve = plot->addGraph();
  curve->setObjectName(QString::fromLatin1(name));
  curve->setPen(pen);
  return curve;
}

}  // namespace

SpectrumView::SpectrumView(QWidget* parent,
                           std::function<void(std::shared_ptr<const void>)> dispose)
    : plot_(new_plot(parent)),
      feed_(new_curve(plot_, "curve", QPen(QColor(QStringLiteral("#00FF00")), 1.5, Qt::SolidLine)),
            std::move(dispose)),
      labels_(plot_),
      reference_(new_curve(plot_, "snapshot_curve",
                           QPen(QColor(QStringLiteral("#FF3333")), 1, Qt::DashLine))) {
  // The stated return type matters: without it the lambda would return a copy of the trace. It is
  // asked anew at each call, so the cursor reads the trace drawn last.
  cursor_ = new CursorReadout(plot_, [this]() -> const Trace& { return feed_.trace(); });
  waterfall_ = std::make_unique<WaterfallView>(parent, plot_);
}

SpectrumView::~SpectrumView() = default;

ViewTexts SpectrumView::draw(const ViewInputs& in) {
  // The one place the Exact flag is read: everything below searches and
  // pairs by the estimator picked here.
  const PeakEstimator& estimator = peak_estimator(in.exact);

  bool dirty = feed_.draw(in.spectrum, AxisChoice{in.unit, in.map, in.clock});
  if (!feed_.trace().x) return {};  // nothing drawn, and no memory for it yet
  // The call stands left of the || so that it runs even when dirty is already true; the same holds
  // for the steps below.
  dirty = draw_hold() || dirty;
  dirty = reference_.draw() || dirty;

  const Window window = in.window.value_or(Window{0.0, 1000.0});
  if (in.window) dirty = apply_window(window) || dirty;

  const Trace& live = feed_.trace();
  search_.search(live, feed_.generation(), window, in.peak_count, estimator);
  const int prec = label_precision(live.bin_res, in.unit);
  // After the search, whose peaks and range it uses; with no peak in the window the Y range stays
  // as it is.
  if (in.auto_y && search_.peaks().any) dirty = apply_auto_y() || dirty;

  const bool labels_changed = labels_.place(
      search_.peaks().loudest, search_.key(),
      LabelInputs{prec, in.unit, in.current_khz, in.vertical_labels, live.unit});
  const ListedPeaks& listed = labels_.listed();
  ViewTexts out;
  out.drawn = true;
  // After place(), since the delta is made for the peaks the labels list.
  out.delta = reference_.delta(listed.peaks, live, window, prec, in.unit, in.peak_count, estimator);
  if (dirty || labels_changed) {
    plot_->replot(QCustomPlot::rpQueuedReplot);
    cursor_->refresh();
  }
  // After the x window and Auto Y, which it follows.
  waterfall_->draw(feed_, live);
  // Taken from the feed, not from in.spectrum: the feed may have drawn a newer mean that the
  // worker had ready.
  out.serial = feed_.serial();
  out.listed = listed;
  out.precision = prec;
  out.bin_res = live.bin_res;
  return out;
}

// Undoes the axis step by step: an RF position goes back to audio, then the clock factor is
// divided out. With a clock of 1.00001, a peak shown at 1000.01 Hz was measured at 1000 Hz. The
// axis is that of the trace drawn, not what the controls say now.
std::optional<MeasuredPeak> SpectrumView::strongest_peak() const {
  const AxisChoice* axis = feed_.axis();
  const std::vector<Peak>& loudest = search_.peaks().loudest;
  if (!axis || loudest.empty()) return std::nullopt;
  double hz = loudest.front().x;
  if (axis->unit.is_rf()) hz = audio_hz_at(axis->map, hz);
  hz /= axis->clock;
  return MeasuredPeak{hz, format_fixed(hz, label_precision(feed_.trace().bin_res, kAudioHz))};
}

// The user's own panning lasts until the next refresh.
bool SpectrumView::apply_window(const Window& window) {
  const QCPRange before = plot_->xAxis->range();
  if (before.lower == window.v_min && before.upper == window.v_max) return false;
  plot_->xAxis->setRange(window.v_min, window.v_max);
  // Compared again because setRange() ignores a range it finds invalid; true then means that the
  // axis really moved.
  return plot_->xAxis->range() != before;
}

bool SpectrumView::apply_auto_y() {
  const std::optional<YRange>& range = search_.auto_y(feed_.trace());
  if (!range) return false;
  const QCPRange before = plot_->yAxis->range();
  if (before.lower == range->lower && before.upper == range->upper) return false;
  plot_->yAxis->setRange(range->lower, range->upper);
  return plot_->yAxis->range() != before;
}

void SpectrumView::clear_live() {
  bool shown = feed_.clear();
  // The hold of an earlier stream goes too; it starts again with the next mean.
  if (hold_on_) {
    // After feed_.clear(): with no trace on show the request leaves no hold points, and
    // draw_hold() empties the curve.
    feed_.request_hold(true, ++hold_generation_);
    shown = draw_hold() || shown;
  }
  search_.reset();
  shown = labels_.clear() || shown;
  // Nothing was on show, so the plot needs no replot.
  if (!shown) return;
  cursor_->refresh();
  plot_->replot(QCustomPlot::rpQueuedReplot);
}

// Only hands the trace over; the reference curve gets its points in the next draw().
bool SpectrumView::freeze() {
  if (!feed_.trace().x) return false;  // nothing drawn yet
  // The points on screen are never changed once built: the reference shares them.
  reference_.freeze(feed_.trace(), feed_.points());
  return true;
}

void SpectrumView::clear_reference() {
  reference_.clear();
  plot_->replot(QCustomPlot::rpQueuedReplot);
}

void SpectrumView::set_hold(bool on) {
  // Switching on twice must not raise the generation, which would throw away the levels held so
  // far.
  if (on == hold_on_) return;
  hold_on_ = on;
  if (on && !hold_curve_) {
    // On a shared layer a later graph is painted over the earlier ones, so the hold gets its own
    // layer. The curve is made once and kept; switching off only empties it.
    plot_->addLayer(QStringLiteral("hold"), plot_->layer(QStringLiteral("main")), QCustomPlot::limBelow);
    hold_curve_ = plot_->addGraph();
    hold_curve_->setObjectName(QStringLiteral("hold_curve"));
    hold_curve_->setPen(QPen(QColor(QStringLiteral("#FFB000")), 1));
    hold_curve_->setLayer(QStringLiteral("hold"));
  }
  // Before draw_hold(), which shows the points this request sets: the live trace when on, none
  // when off.
  feed_.request_hold(on, ++hold_generation_);
  if (draw_hold()) plot_->replot(QCustomPlot::rpQueuedReplot);
}

void SpectrumView::clear_hold() {
  if (!hold_on_) return;
  // Still on, but under a new generation: the worker starts its levels anew with the next mean.
  feed_.request_hold(true, ++hold_generation_);
  if (draw_hold()) plot_->replot(QCustomPlot::rpQueuedReplot);
}

// The points are shared with the feed, never copied.
bool SpectrumView::draw_hold() {
  if (!hold_curve_) return false;
  QSharedPointer<QCPGraphDataContainer> points = feed_.hold_points();
  if (!hold_on_ || !points) points = QSharedPointer<QCPGraphDataContainer>::create();
  // Containers do not change once built, so the same pointer means the same picture.
  if (hold_curve_->data() == points) return false;
  // Each call without points makes a fresh empty container, which the pointer test alone would
  // take for a change and replot at every refresh.
  if (hold_curve_->data()->isEmpty() && points->isEmpty()) return false;
  hold_curve_->setData(points);
  return true;
}

void SpectrumView::set_x_title(AxisUnit unit) {
  // The length is passed along because a view need not end in a null character.
  const QString name = QString::fromUtf8(unit.name.data(), static_cast<qsizetype>(unit.name.size()));
  plot_->xAxis->setLabel((unit.is_rf() ? QStringLiteral("RF (%1)") : QStringLiteral("Audio (%1)")).arg(name));
  plot_->replot(QCustomPlot::rpQueuedReplot);
}

void SpectrumView::apply_y_fields(std::string_view lower, std::string_view upper) {
  const auto lo = read_number(lower);
  const auto hi = read_number(upper);
  // Written as a negation so that NaN is refused too, along with equal or reversed limits; the
  // range then stays as it was.
  if (!lo || !hi || !(*lo < *hi)) return;
  plot_->yAxis->setRange(*lo, *hi);
  plot_->replot(QCustomPlot::rpQueuedReplot);
}

}  // namespace quenlit
