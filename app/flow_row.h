#pragma once

#include <QLayout>
#include <QList>

namespace quenlit {

// A row of controls that keeps its items on one line, left-aligned at their
// own widths, while the width allows, and carries the rest onto further lines
// when it does not, so that no caption is ever cut on a small screen. An item
// may ask for extra room before it; it has none at the start of a line. An
// item wider than the row gets the row's width. GUI thread.
class FlowRow : public QLayout {
 public:
  // `spacing` between items and between lines.
  FlowRow(QWidget* parent, int spacing);
  ~FlowRow() override;

  // Adds `widget` with `gap` pixels of extra room before it.
  void add(QWidget* widget, int gap = 0);

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Places the items in `rect` (only measures unless `apply`); the height used.
  int arrange(const QRect& rect, bool apply) const;

  struct Entry {
    QLayoutItem* item;
    int gap;
  };
  QList<Entry> entries_;
};

}  // namespace quenlit
