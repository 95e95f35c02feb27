/*
 * Lays items out left to right and wraps them onto new lines when the width runs out. One routine,
 * arrange, both measures and places, so the height promised for a width is the one placing uses.
 * Empty items, such as hidden widgets, are skipped in sizing and placing alike.
 */
#include "app/flow_row.h"

#include <QWidget>
#include <algorithm>

namespace quenlit {

FlowRow::FlowRow(QWidget* parent, int spacing) : QLayout(parent) {
  setContentsMargins(0, 0, 0, 0);
  setSpacing(spacing);
}

// Deletes the layout items it owns, not the widgets they wrap.
FlowRow::~FlowRow() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowRow::add(QWidget* widget, int gap) {
  addChildWidget(widget);
  entries_.append({new QWidgetItem(widget), gap});
  invalidate();
}

void FlowRow::addItem(QLayoutItem* item) { entries_.append({item, 0}); }

int FlowRow::count() const { return static_cast<int>(entries_.size()); }

QLayoutItem* FlowRow::itemAt(int index) const {
  return index >= 0 && index < entries_.size() ? entries_[index].item : nullptr;
}

QLayoutItem* FlowRow::takeAt(int index) {
  if (index < 0 || index >= entries_.size()) return nullptr;
  return entries_.takeAt(index).item;
}

Qt::Orientations FlowRow::expandingDirections() const { return {}; }

bool FlowRow::hasHeightForWidth() const { return true; }

int FlowRow::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

// All on one line.
QSize FlowRow::sizeHint() const {
  int width = 0, height = 0;
  bool first = true;
  for (const Entry& e : entries_) {
    if (e.item->isEmpty()) continue;
    const QSize hint = e.item->sizeHint();
    // Gaps are counted as in arrange, so a row given exactly this width stays on one line.
    width += hint.width() + (first ? 0 : spacing() + e.gap);
    height = std::max(height, hint.height());
    first = false;
  }
  return {width, height};
}

// The widest item alone on its line.
QSize FlowRow::minimumSize() const {
  QSize size;
  for (const Entry& e : entries_) {
    if (!e.item->isEmpty()) size = size.expandedTo(e.item->minimumSize());
  }
  return size;
}

void FlowRow::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FlowRow::arrange(const QRect& rect, bool apply) const {
  struct Placed {
    QLayoutItem* item;
    int x, width;
  };
  QList<Placed> line;
  int y = rect.y(), line_height = 0;
  // Items share their line's height and centre themselves in it, as in a box layout.
  const auto finish_line = [&] {
    if (apply) {
      for (const Placed& p : line) p.item->setGeometry(QRect(p.x, y, p.width, line_height));
    }
    y += line_height + spacing();
    line.clear();
    line_height = 0;
  };
  int x = rect.x();
  for (const Entry& e : entries_) {
    if (e.item->isEmpty()) continue;
    const int width = std::min(e.item->sizeHint().width(), std::max(rect.width(), 0));
    int start = line.isEmpty() ? rect.x() : x + spacing() + e.gap;
    // The first item of a line never wraps. With width 100 and spacing 6, items of 60 and 40
    // split, since 66 + 40 passes 100.
    if (!line.isEmpty() && start + width > rect.x() + rect.width()) {
      finish_line();
      start = rect.x();
    }
    const int height = e.item->hasHeightForWidth() ? e.item->heightForWidth(width)
                                                    : e.item->sizeHint().height();
    line_height = std::max(line_height, height);
    line.append({e.item, start, width});
    x = start + width;
  }
  if (!line.isEmpty()) finish_line();
  // Each finished line adds spacing below it, so the last one is taken off: lines of 20 and 30
  // with spacing 6 give 62 - 6 = 56. With nothing to show the sum would be -6, hence the floor of
  // 0.
  return std::max(y - spacing() - rect.y(), 0);
}

}  // namespace quenlit
