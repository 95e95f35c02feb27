#include "display/peak_labels.h"

namespace quenlit {

namespace {
// Pixels between a hanging label and its peak's line.
constexpr int kHangGap = 3;
}  // namespace

bool PeakLabels::place(const std::vector<Peak>& loudest, const SearchKey& search,
                       const LabelInputs& in) {
  const QCPRange levels = plot_->yAxis->range();
  const QRect area = plot_->axisRect()->rect();
  LabelKey key{search,     in.prec,  in.unit, in.current_khz, in.vertical, plot_->xAxis->range(),
               levels,     area,     plot_->isVisible()};
  if (labelled_ == key) {  // the last refresh made them, and listed them
    listed_.unit = in.listed_unit;
    return false;
  }
  std::vector<LabelSpec> labels;
  ListedPeaks listed{{}, {}, in.listed_unit};
  // A plot not on screen has no geometry yet; its labels are placed again
  // on the first refresh after it is shown.
  std::optional<QFontMetrics> metrics;
  if (plot_->isVisible() && area.height() > 0) {
    metrics.emplace(text_items_.empty() ? plot_->font() : text_items_.front()->font());
  }
  for (const Peak& p : loudest) {
    const std::optional<PeakText> text = peak_text(p.x, in.prec, in.unit, in.current_khz);
    if (!text) continue;  // this peak gets neither a label nor a status entry
    listed.texts.push_back(text->status);
    listed.peaks.push_back(p);
    // Below the levels shown a label would only appear as a fragment along
    // the bottom axis: the status line lists the peak, the plot does not.
    if (p.db < levels.lower) continue;
    LabelSpec label{text->label, p.x, p.db + 2.0, in.vertical};
    if (metrics) fit_below_top(label, area, *metrics);
    labels.push_back(std::move(label));
  }
  labelled_ = std::move(key);
  listed_ = std::move(listed);
  // Items are replaced only when something about them changed; the plot then
  // shows exactly what recreating them every refresh would show.
  if (labels == drawn_labels_) return false;
  show(labels);
  drawn_labels_ = std::move(labels);
  return true;
}

// Existing items take the new texts and places; only the difference in
// number is created or removed.
void PeakLabels::show(const std::vector<LabelSpec>& labels) {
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
}

void PeakLabels::fit_below_top(LabelSpec& label, const QRect& area,
                               const QFontMetrics& metrics) const {
  const int length = metrics.horizontalAdvance(QString::fromStdString(label.text));
  const int height = label.vertical ? length : metrics.height();
  if (plot_->yAxis->coordToPixel(label.y) - height >= area.top()) return;
  const int across = (label.vertical ? metrics.height() : length) + 2 * kHangGap;
  label.y = plot_->yAxis->range().upper;
  label.hangs = plot_->xAxis->coordToPixel(label.x) + across <= area.right() ? 1 : -1;
}

bool PeakLabels::clear() {
  const bool shown = !text_items_.empty();
  for (QCPItemText* item : text_items_) plot_->removeItem(item);
  text_items_.clear();
  drawn_labels_.clear();
  labelled_.reset();
  listed_ = ListedPeaks{};
  return shown;
}

}  // namespace quenlit
