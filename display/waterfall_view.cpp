#include "display/waterfall_view.h"

#include <qcustomplot.h>

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "analysis/peaks.h"
#include "analysis/text_format.h"
#include "display/plot_style.h"

namespace quenlit {

namespace {

// Rows between two time marks: at one row per pixel, about three lines of text.
constexpr std::size_t kRowsPerMark = 40;
// Room above and below the rows: the x axis's labels stand on the spectrum above.
constexpr int kEdge = 4;

// The UTC time of every kRowsPerMark-th row on the left axis, newest at the top.
class RowTimeTicker : public QCPAxisTicker {
 public:
  explicit RowTimeTicker(const WaterfallRows& rows) : rows_(rows) {}

 protected:
  double getTickStep(const QCPRange&) override { return static_cast<double>(kRowsPerMark); }
  int getSubTickCount(double) override { return 0; }
  QVector<double> createTickVector(double, const QCPRange& range) override {
    QVector<double> ticks;
    for (std::size_t age = 0; age < rows_.size(); age += kRowsPerMark) {
      const double at = -static_cast<double>(age);
      if (at >= range.lower && at <= range.upper) ticks.append(at);
    }
    return ticks;
  }
  QString getTickLabel(double tick, const QLocale&, QChar, int) override {
    const long long age = std::llround(-tick);
    if (age < 0 || static_cast<std::size_t>(age) >= rows_.size()) return {};
    return QString::fromStdString(utc_clock_text(rows_.utc_ms(static_cast<std::size_t>(age))));
  }

 private:
  const WaterfallRows& rows_;
};

}  // namespace

// The colour map, painted from the rows: a new row moves the picture down by
// one line and colours only itself, so that a new mean costs the GUI thread
// one row of colours rather than the whole map. QCustomPlot places the
// picture from the map's data ranges; the data hold just 2 x 2 cells for it.
class WaterfallMap : public QCPColorMap {
 public:
  WaterfallMap(QCPAxis* key, QCPAxis* value) : QCPColorMap(key, value) {
    data()->setSize(2, 2);
    setInterpolate(false);
    setTightBoundary(false);
  }

  // The picture covers [lo, hi] across and rows 0 (top, at 0) to
  // capacity - 1 (at 1 - capacity), each a unit high. With two cells,
  // QCustomPlot widens the range of their middles by half a cell on each side.
  void place(double lo, double hi, std::size_t capacity) {
    const double top = 0.5, bottom = 0.5 - static_cast<double>(capacity);
    data()->setRange(QCPRange(lo + (hi - lo) / 4, hi - (hi - lo) / 4),
                     QCPRange(bottom + (top - bottom) / 4, top - (top - bottom) / 4));
  }

  // Colours the `fresh` newest rows and moves the rest down; a picture of
  // another size is coloured whole.
  void paint(const WaterfallRows& rows, const ColourScale& colours, std::size_t fresh) {
    const int w = static_cast<int>(rows.columns()), h = static_cast<int>(rows.capacity());
    if (mMapImage.width() != w || mMapImage.height() != h) {
      mMapImage = w > 0 && h > 0 ? QImage(w, h, QImage::Format_ARGB32_Premultiplied) : QImage();
      fresh = rows.capacity();
    }
    if (mMapImage.isNull()) return;
    fresh = std::min(fresh, rows.capacity());
    const qsizetype line = mMapImage.bytesPerLine();
    uchar* bits = mMapImage.bits();
    if (fresh < rows.capacity()) {
      std::memmove(bits + static_cast<qsizetype>(fresh) * line, bits,
                   static_cast<std::size_t>((h - static_cast<qsizetype>(fresh)) * line));
    }
    for (std::size_t age = 0; age < fresh; ++age) {
      auto* pixels = reinterpret_cast<QRgb*>(mMapImage.scanLine(static_cast<int>(age)));
      if (age >= rows.size()) {
        std::fill(pixels, pixels + w, QRgb(0));  // no row yet: the background
        continue;
      }
      const float* levels = rows.row(age);
      for (int c = 0; c < w; ++c) pixels[c] = colours(levels[c]);
    }
  }

 protected:
  // The picture is kept up to date by paint().
  void updateMapImage() override { mMapImageInvalidated = false; }
};

WaterfallView::WaterfallView(QWidget* parent, QCustomPlot* spectrum)
    : spectrum_(spectrum), plot_(new QCustomPlot(parent)) {
  plot_->setObjectName(QStringLiteral("waterfall_widget"));
  style_plot(plot_);
  plot_->xAxis->setTickLabels(false);
  plot_->yAxis->grid()->setVisible(false);
  plot_->yAxis->setTicker(QSharedPointer<RowTimeTicker>::create(rows_));
  plot_->axisRect()->setAutoMargins(QCP::msNone);
  map_ = new WaterfallMap(plot_->xAxis, plot_->yAxis);
  map_->setObjectName(QStringLiteral("waterfall_map"));
  cursor_line_ = new QCPItemStraightLine(plot_);
  cursor_line_->setPen(QPen(QColor(255, 255, 255, 140), 1));
  cursor_line_->setVisible(false);

  label_ = new QLabel(plot_);
  label_->setObjectName(QStringLiteral("waterfall_readout"));
  label_->setToolTip(QStringLiteral("The cell under the mouse: frequency, UTC time and level"));
  style_overlay_label(label_);

  plot_->setMouseTracking(true);
  plot_->installEventFilter(this);
  spectrum_->installEventFilter(this);
  plot_->hide();
}

WaterfallView::~WaterfallView() = default;

void WaterfallView::set_shown(bool on, TraceFeed& feed) {
  if (on == shown_) return;
  shown_ = on;
  // A size of its own before it shows: QCustomPlot draws on its first resize.
  if (on && (plot_->width() < 1 || plot_->height() < 1)) {
    plot_->resize(std::max(spectrum_->width(), 1), std::max(spectrum_->height() / 3, 1));
  }
  plot_->setVisible(on);
  if (on) return;  // the next refresh starts it
  feed.request_rows(std::nullopt);
  rows_.reset(0, 0);
  key_.reset();
  colours_.reset();
  map_->paint(rows_, ColourScale(0.0, 1.0), 0);
  label_->hide();
}

std::optional<std::pair<std::size_t, std::size_t>> WaterfallView::fit_to_spectrum() {
  const QMargins spectrum = spectrum_->axisRect()->margins();
  // The newest row's time mark is centred on the top row: half a line above it.
  const int top = std::max(kEdge, QFontMetrics(plot_->yAxis->tickLabelFont()).height() / 2 + 1);
  const QMargins wanted(spectrum.left(), top, spectrum.right(), kEdge);
  if (plot_->axisRect()->margins() != wanted) plot_->axisRect()->setMargins(wanted);
  const int columns = plot_->width() - wanted.left() - wanted.right();
  const int rows = plot_->height() - wanted.top() - wanted.bottom();
  if (columns < 1 || rows < 1) return std::nullopt;
  return std::pair{static_cast<std::size_t>(columns), static_cast<std::size_t>(rows)};
}

void WaterfallView::restart(TraceFeed& feed, const Key& key, std::size_t columns,
                            std::size_t capacity) {
  key_ = key;
  rows_.reset(columns, capacity);
  last_serial_ = 0;
  request_ = RowRequest{request_.id + 1, key.lo, key.hi, columns};
  feed.request_rows(request_);
}

bool WaterfallView::draw(TraceFeed& feed, const Trace& live) {
  if (!shown_ || !live.x) return false;
  const auto room = fit_to_spectrum();
  if (!room) return false;
  const auto [columns, capacity] = *room;
  const QCPRange x = spectrum_->xAxis->range();
  const Key key{feed.axis_serial(), x.lower, x.upper};
  std::size_t fresh = 0;
  try {
    if (!key_ || !(*key_ == key)) {
      // The old rows were made on another axis or window: they would lie.
      restart(feed, key, columns, capacity);
      fresh = capacity;
    } else {
      if (columns != rows_.columns()) {
        rows_.set_columns(columns);
        request_ = RowRequest{request_.id + 1, key.lo, key.hi, columns};
        feed.request_rows(request_);
        fresh = capacity;
      }
      if (capacity != rows_.capacity()) {
        rows_.set_capacity(capacity);
        fresh = capacity;
      }
    }
    unit_ = live.unit;
    bin_res_ = live.bin_res;
    for (const PreparedRow& row : feed.take_rows()) {
      if (row.id != request_.id || row.serial <= last_serial_ || row.levels.size() != columns) {
        continue;
      }
      rows_.push(row.levels.data(), row.utc_ms);
      last_serial_ = row.serial;
      ++fresh;
    }
    // A waterfall started anew begins with the mean on show rather than wait
    // for the next one (44 s at 2^21); only then is a row made here.
    if (rows_.size() == 0 && feed.serial() > last_serial_) {
      std::vector<float> row(columns);
      reduce_to_columns(*live.x, *live.y, key.lo, key.hi, columns, row.data());
      rows_.push(row.data(), feed.drawn_utc_ms());
      last_serial_ = feed.serial();
      ++fresh;
    }
  } catch (const std::bad_alloc&) {
    // No memory for the rows: the waterfall starts anew when there is.
    key_.reset();
    rows_.reset(0, 0);
    map_->paint(rows_, ColourScale(0.0, 1.0), 0);
    plot_->replot(QCustomPlot::rpQueuedReplot);
    return true;
  }
  const QCPRange y = spectrum_->yAxis->range();
  if (!colours_ || colours_->lo() != y.lower || colours_->hi() != y.upper) {
    colours_.emplace(y.lower, y.upper);
    fresh = capacity;  // every row coloured anew
  }
  if (fresh == 0) return false;
  map_->place(key.lo, key.hi, rows_.capacity());
  plot_->xAxis->setRange(x);
  // QCustomPlot puts a vertical axis's upper end one pixel above the axis
  // rect (its bottom is the rect's last row): one more unit at each end puts
  // row 0 on the rect's top row of pixels.
  plot_->yAxis->setRange(1.5 - static_cast<double>(capacity), 1.5);
  map_->paint(rows_, *colours_, fresh);
  plot_->replot(QCustomPlot::rpQueuedReplot);
  if (mouse_) show_readout();
  return true;
}

std::optional<QString> WaterfallView::readout_at(QPointF position) const {
  if (!key_ || rows_.size() == 0 || rows_.columns() == 0) return std::nullopt;
  const QRect area = plot_->axisRect()->rect();
  if (!area.contains(position.toPoint())) return std::nullopt;
  const double width = (key_->hi - key_->lo) / static_cast<double>(rows_.columns());
  const double column = std::floor((plot_->xAxis->pixelToCoord(position.x()) - key_->lo) / width);
  // Row a spans (-0.5 - a, 0.5 - a].
  const double age_at = std::floor(0.5 - plot_->yAxis->pixelToCoord(position.y()));
  const long long age = age_at < 0.0 ? -1 : static_cast<long long>(age_at);
  if (!(column >= 0.0 && column < static_cast<double>(rows_.columns())) || age < 0 ||
      static_cast<std::size_t>(age) >= rows_.size()) {
    return std::nullopt;
  }
  const auto a = static_cast<std::size_t>(age);
  const float level = rows_.row(a)[static_cast<std::size_t>(column)];
  if (std::isnan(level)) return std::nullopt;
  const double middle = key_->lo + (column + 0.5) * width;
  std::string text = format_fixed(middle, label_precision(bin_res_, unit_)) + ' ';
  text += unit_.name;
  text += "   " + utc_clock_text(rows_.utc_ms(a)) + " UTC   " + format_fixed(level, 1) + " dB";
  return QString::fromStdString(text);
}

void WaterfallView::show_readout() {
  const std::optional<QString> text = mouse_ ? readout_at(*mouse_) : std::nullopt;
  if (!text) {
    label_->hide();
    return;
  }
  label_->setText(*text);
  label_->adjustSize();
  const QRect area = plot_->axisRect()->rect();
  label_->move(area.right() - label_->width() - 4, area.top() + 4);
  label_->show();
  label_->raise();
}

void WaterfallView::mark_tracks(const std::vector<std::pair<double, QColor>>& marks) {
  if (marks == marked_) return;
  marked_ = marks;
  while (track_lines_.size() > marks.size()) {
    plot_->removeItem(track_lines_.back());
    track_lines_.pop_back();
  }
  while (track_lines_.size() < marks.size()) {
    auto* line = new QCPItemStraightLine(plot_);
    line->setObjectName(QStringLiteral("waterfall_track_%1").arg(track_lines_.size()));
    track_lines_.push_back(line);
  }
  for (std::size_t i = 0; i < marks.size(); ++i) {
    QColor colour = marks[i].second;
    colour.setAlpha(170);  // the rows stay readable under it
    track_lines_[i]->setPen(QPen(colour, 1));
    track_lines_[i]->point1->setCoords(marks[i].first, 0.0);
    track_lines_[i]->point2->setCoords(marks[i].first, 1.0);
  }
  if (shown_) plot_->replot(QCustomPlot::rpQueuedReplot);
}

// The frequency under the mouse on either plot, as a thin line down the rows.
void WaterfallView::follow_cursor(std::optional<double> x) {
  if (!shown_) return;
  if (x) {
    cursor_line_->point1->setCoords(*x, 0.0);
    cursor_line_->point2->setCoords(*x, 1.0);
  }
  if (cursor_line_->visible() == x.has_value() && !x) return;
  cursor_line_->setVisible(x.has_value());
  plot_->replot(QCustomPlot::rpQueuedReplot);
}

bool WaterfallView::eventFilter(QObject* watched, QEvent* event) {
  const bool move = event->type() == QEvent::MouseMove, leave = event->type() == QEvent::Leave;
  if ((watched == plot_ || watched == spectrum_) && (move || leave)) {
    QCustomPlot* over = static_cast<QCustomPlot*>(watched);
    std::optional<double> x;
    if (move) {
      const QPointF at = static_cast<QMouseEvent*>(event)->position();
      const QRect area = over->axisRect()->rect();
      if (at.x() >= area.left() && at.x() <= area.right()) x = over->xAxis->pixelToCoord(at.x());
      if (watched == plot_) mouse_ = at;
    } else if (watched == plot_) {
      mouse_.reset();
    }
    if (watched == plot_) show_readout();
    follow_cursor(x);
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace quenlit
