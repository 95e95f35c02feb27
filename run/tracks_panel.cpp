/*
 * Shows a set of pinned tracks as a table, an Allan deviation plot and markers on the spectrum,
 * and carries what the user types or picks back into the set. The set holds the data, and table
 * rows and markers are only views of it, both indexed like set_.tracks(). A change in which tracks
 * exist goes through rebuild(), which makes the widgets the first time and remakes rows and
 * markers. A new mean takes the lighter path of update(), which rewrites cells, moves markers and
 * redraws the Allan plot at a limited rate. Settings keep the pinned tracks but none of their
 * statistics.
 */
#include "run/tracks_panel.h"

#include <qcustomplot.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSettings>
#include <QTableWidget>
#include <charconv>
#include <cmath>
#include <functional>

#include "analysis/number.h"
#include "display/plot_style.h"

namespace quenlit {

namespace {

// Distinct on the black plot and from the green trace and the red reference.
QColor track_colour(const std::string& name) {
  // The names are those the track set gives out, so whatever is neither Ref, U1 nor U2 falls
  // through to the last colour, which is U3's.
  if (name == "Ref") return QColor(QStringLiteral("#FFD400"));
  if (name == "U1") return QColor(QStringLiteral("#00D8FF"));
  if (name == "U2") return QColor(QStringLiteral("#FF5CF0"));
  return QColor(QStringLiteral("#FF9A1F"));
}

QString text_of(const std::string& s) { return QString::fromStdString(s); }

// The shortest text that reads back as the same double, with a point as decimal mark in any
// locale; load() parses it again with read_number.
std::string shortest(double v) {
  // The shortest form of a double needs at most 24 characters, so the conversion cannot run out of
  // room. to_chars writes no terminating zero, hence the string is built up to r.ptr.
  char text[32];
  const auto r = std::to_chars(text, text + sizeof text, v);
  return std::string(text, r.ptr);
}

// Ctrl+C copies the whole table, never the window's "Copy peaks", and Delete
// removes the selected track: the keys are taken before any shortcut sees them.
class TrackTable : public QTableWidget {
 public:
  TrackTable(QWidget* parent, std::function<void()> copy, std::function<void()> remove)
      : QTableWidget(parent), copy_(std::move(copy)), remove_(std::move(remove)) {}

 protected:
  bool event(QEvent* e) override {
    // Accepting ShortcutOverride makes Qt deliver the key as an ordinary press, which
    // keyPressEvent then handles. While a cell is being edited the keys are left alone, so that
    // Delete and Ctrl+C act on the typed text and not on the track.
    if (e->type() == QEvent::ShortcutOverride && state() != EditingState && own_key(*static_cast<QKeyEvent*>(e))) {
      e->accept();
      return true;
    }
    return QTableWidget::event(e);
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (e->matches(QKeySequence::Copy)) {
      copy_();
    } else if (e->matches(QKeySequence::Delete)) {
      remove_();
    } else {
      // The base class accepts or ignores the event itself, so this branch returns before the
      // accept below.
      QTableWidget::keyPressEvent(e);
      return;
    }
    e->accept();
  }

 private:
  static bool own_key(const QKeyEvent& e) {
    return e.matches(QKeySequence::Copy) || e.matches(QKeySequence::Delete);
  }
  std::function<void()> copy_, remove_;
};

// Adds an action to the owner's own list, which Qt::ActionsContextMenu shows as the context menu.
// The shortcut is limited to the focused owner, so it does not claim the key elsewhere in the
// window.
QAction* add_action(QWidget* owner, const char* name, const QString& text,
                    const QKeySequence& keys = QKeySequence()) {
  auto* action = new QAction(text, owner);
  action->setObjectName(QString::fromLatin1(name));
  action->setShortcut(keys);
  action->setShortcutContext(Qt::WidgetShortcut);
  // Some platforms hide shortcuts in context menus unless this is asked for.
  action->setShortcutVisibleInContextMenu(true);
  owner->addAction(action);
  return action;
}

}  // namespace

TracksPanel::TracksPanel(QWidget* parent, QCustomPlot* spectrum,
                         std::function<void(QWidget& table, QWidget& plot)> made)
    : QObject(parent), spectrum_(spectrum), made_(std::move(made)) {
  // Started once and not restarted by a pin or a reset, so the times passed to the set only grow
  // and the mean-to-mean spacing stays right for the drift and the Allan deviation.
  clock_.start();
  frame_ = new QWidget(parent);
  frame_->setObjectName(QStringLiteral("tracks_frame"));
  auto* row = new QHBoxLayout(frame_);
  row->setContentsMargins(0, 0, 0, 0);
  // Four rows and the header; the spectrum plot gives up the room.
  frame_->setFixedHeight(150);

  frame_->hide();
}

TracksPanel::~TracksPanel() = default;

// Made with the first track: while none is pinned the window holds nothing of them.
void TracksPanel::make_widgets() {
  // The constructor gave the frame this layout, so the cast holds. rebuild() calls this only while
  // table_ is null, so the widgets are made once.
  auto* row = static_cast<QHBoxLayout*>(frame_->layout());
  // Shared by the Delete key and the menu entry. Rows and tracks have the same order, so the row
  // number picks the track; with nothing selected it does nothing.
  const auto remove_selected = [this] {
    const int r = selected_row();
    if (r >= 0) remove(set_.tracks()[static_cast<std::size_t>(r)].name);
  };
  table_ = new TrackTable(frame_, [this] { copy_table(); }, remove_selected);
  table_->setObjectName(QStringLiteral("tracks_table"));
  // The columns must exist before the labels are set, since labels beyond the column count are
  // dropped.
  table_->setColumnCount(kTrackColumns);
  QStringList headers;
  for (std::string_view h : track_headers()) headers << QString::fromUtf8(h.data(), h.size());
  table_->setHorizontalHeaderLabels(headers);
  table_->verticalHeader()->hide();
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  // These triggers apply to the table as a whole; which cells really open for typing is decided by
  // the item flags that rebuild() sets.
  table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
  table_->setContextMenuPolicy(Qt::ActionsContextMenu);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setStyleSheet(QStringLiteral("font-family:Consolas; font-size:12px;"));
  row->addWidget(table_, 1);

  QAction* remove_row = add_action(table_, "remove_track_action", QStringLiteral("Remove track"),
                                   QKeySequence::Delete);
  connect(remove_row, &QAction::triggered, this, remove_selected);
  QAction* reset = add_action(table_, "reset_statistics_action", QStringLiteral("Reset statistics"));
  connect(reset, &QAction::triggered, this, &TracksPanel::reset_statistics);
  QAction* copy = add_action(table_, "copy_tracks_action", QStringLiteral("Copy"), QKeySequence::Copy);
  connect(copy, &QAction::triggered, this, &TracksPanel::copy_table);
  // Fires for the program's own writes as well as for typing; cell_edited tells them apart by
  // filling_.
  connect(table_, &QTableWidget::itemChanged, this, &TracksPanel::cell_edited);
  connect(table_, &QTableWidget::itemSelectionChanged, this, [this] { refresh_allan(true); });

  allan_ = new QCustomPlot(frame_);
  allan_->setObjectName(QStringLiteral("allan_plot"));
  style_plot(allan_);
  allan_->xAxis->setLabel(QString::fromUtf8("\u03c4 (s)"));
  allan_->yAxis->setLabel(QStringLiteral("Allan deviation"));
  for (QCPAxis* axis : {allan_->xAxis, allan_->yAxis}) {
    axis->setScaleType(QCPAxis::stLogarithmic);
    axis->setTicker(QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog));
    // Tick labels are written as powers of ten, which fits the whole-decade ranges set in
    // refresh_allan.
    axis->setNumberFormat(QStringLiteral("eb"));
    axis->setNumberPrecision(0);
  }
  // The order matters: refresh_allan addresses these as graph 0 and graph 1.
  allan_->addGraph();  // the track's fractional frequency
  allan_->addGraph();  // an unknown's difference to the reference
  for (int g = 0; g < 2; ++g) {
    allan_->graph(g)->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, 4));
  }
  allan_->setContextMenuPolicy(Qt::ActionsContextMenu);
  QAction* copy_allan =
      add_action(allan_, "copy_allan_action", QStringLiteral("Copy Allan deviation"));
  connect(copy_allan, &QAction::triggered, this,
          [this] { QGuiApplication::clipboard()->setText(allan_text()); });
  allan_->setFixedWidth(320);
  allan_->hide();
  row->addWidget(allan_);
  // Called last, when both widgets are complete and in the layout.
  if (made_) made_(*table_, *allan_);
}


std::optional<std::string> TracksPanel::pin(TrackRole role, const Trace& t,
                                            const std::vector<Peak>& listed, double x,
                                            double reach, bool exact, const TrackAxis* axis,
                                            std::uint64_t serial) {
  // Room is checked before the spectrum is searched, and a trace without data pins nothing. Up to
  // the set's own pin, each failure leaves the tracks as they were.
  if (!t.x || !set_.can_pin(role)) return std::nullopt;
  const std::optional<double> at = pin_target(t, listed, x, reach, exact);
  if (!at) return std::nullopt;
  std::optional<std::string> name = set_.pin(role, *at, t.unit);
  if (!name) return name;
  // The figures start with the mean on screen, not the next one, which may
  // be 44 s away.
  if (axis) {
    // Every track is offered this mean, not just the new one. A serial other than 0 keeps those
    // that have read it already from counting it twice.
    set_.update(t, *axis, static_cast<double>(clock_.nsecsElapsed()) * 1e-9, exact, serial);
    precision_ = label_precision(t.bin_res, t.unit);
  }
  rebuild();
  return name;
}

// An unknown name changes nothing and returns false. Removing the last track hides the frame,
// through rebuild().
bool TracksPanel::remove(const std::string& name) {
  if (!set_.remove(name)) return false;
  rebuild();
  return true;
}

// A distance equal to `reach` still counts, and of two equally near tracks the first in the set
// wins. With tracks at 1000 and 1010, x = 1006 and a reach of 8, the distances are 6 and 4, so the
// second is returned.
std::optional<std::string> TracksPanel::nearest(double x, double reach) const {
  const Track* best = nullptr;
  for (const Track& t : set_.tracks()) {
    const double d = std::fabs(t.frequency - x);
    if (d <= reach && (!best || d < std::fabs(best->frequency - x))) best = &t;
  }
  if (!best) return std::nullopt;
  return best->name;
}

void TracksPanel::reset_statistics() {
  set_.reset_statistics();
  refresh_cells();
  // Forced, or the once-a-second limit could leave the old curve standing beside emptied figures.
  refresh_allan(true);
}

void TracksPanel::update(const Trace& t, const TrackAxis& axis, bool exact, int precision,
                         std::uint64_t serial) {
  if (set_.empty()) return;
  // The set reads first, since cells, markers and curve are all drawn from it; the precision has
  // to be stored before refresh_cells formats with it.
  set_.update(t, axis, static_cast<double>(clock_.nsecsElapsed()) * 1e-9, exact, serial);
  precision_ = precision;
  refresh_cells();
  place_markers();
  refresh_allan(false);
}

void TracksPanel::rebuild() {
  if (!table_) make_widgets();
  const int selected = selected_row();
  // The selection is remembered by name because rows shift: with U1 alone in row 0, pinning a
  // reference puts Ref there and moves U1 to row 1.
  const QString selected_name =
      selected >= 0 && table_->item(selected, kColName) ? table_->item(selected, kColName)->text()
                                                        : QString();
  // Keeps cell_edited from taking the writes below for typing, which would store the blanked cells
  // as settings.
  filling_ = true;
  table_->setRowCount(static_cast<int>(set_.tracks().size()));
  for (int r = 0; r < table_->rowCount(); ++r) {
    const Track& track = set_.tracks()[static_cast<std::size_t>(r)];
    for (int c = 0; c < kTrackColumns; ++c) {
      QTableWidgetItem* item = table_->item(r, c);
      if (!item) {
        item = new QTableWidgetItem;
        table_->setItem(r, c, item);
      }
      // A half-width can be typed for every track, a true frequency only for the reference.
      const bool editable = c == kColHalfWidth || (c == kColTrue && track.role == TrackRole::kReference);
      item->setFlags(editable ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable
                              : Qt::ItemIsSelectable | Qt::ItemIsEnabled);
      item->setTextAlignment(c == kColName ? Qt::AlignLeft | Qt::AlignVCenter
                                           : Qt::AlignRight | Qt::AlignVCenter);
      // The typed cells show what was typed; the rest follows the figures.
      item->setText(c == kColTrue ? text_of(track.true_text) : QString());
    }
    table_->item(r, kColName)->setForeground(track_colour(track.name));
    table_->item(r, kColTrue)->setToolTip(
        track.role == TrackRole::kReference
            ? QStringLiteral("The reference's true frequency in the axis unit: each unknown is "
                             "corrected to it plus its mean difference")
            : QString());
    table_->item(r, kColHalfWidth)->setToolTip(
        QStringLiteral("How far from its last frequency the track looks for its carrier, in Hz; "
                       "empty: 5 bins"));
    table_->item(r, kColNoise)->setToolTip(
        QStringLiteral("The SD that noise alone would give: the rms of the readings' own "
                       "uncertainties. An SD well above it says the carrier itself moved."));
  }
  filling_ = false;
  refresh_cells();
  table_->resizeColumnsToContents();

  // removeItem deletes the item, so the stored pointers are dead from here until the list is
  // cleared. Markers are made anew in track order, which keeps marker i on track i for
  // place_markers.
  for (Marker& m : markers_) {
    spectrum_->removeItem(m.line);
    spectrum_->removeItem(m.name);
  }
  markers_.clear();
  for (const Track& track : set_.tracks()) {
    Marker m;
    m.line = new QCPItemStraightLine(spectrum_);
    m.line->setPen(QPen(track_colour(track.name), 1));
    m.line->setObjectName(QStringLiteral("track_marker_%1").arg(text_of(track.name)));
    m.name = new QCPItemText(spectrum_);
    m.name->setText(text_of(track.name));
    m.name->setColor(track_colour(track.name));
    m.name->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
    m.name->position->setTypeX(QCPItemPosition::ptPlotCoords);
    // The name follows the frequency sideways, but its height is a share of the axis rectangle, so
    // it stays near the top whatever the level range.
    m.name->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
    m.name->setObjectName(QStringLiteral("track_name_%1").arg(text_of(track.name)));
    markers_.push_back(m);
  }
  place_markers();

  int reselect = -1;
  for (int r = 0; r < table_->rowCount(); ++r) {
    if (table_->item(r, kColName)->text() == selected_name) reselect = r;
  }
  if (reselect >= 0) {
    table_->selectRow(reselect);
  } else {
    table_->clearSelection();
  }
  // Called even if the selection did not change, since pinning or removing the reference decides
  // whether the difference curve exists.
  refresh_allan(true);
  frame_->setVisible(!set_.empty());
}

// Writes the figures into the cells that rebuild() made. It relies on one row per track, so it
// must not run between a change of the tracks and the rebuild that follows.
void TracksPanel::refresh_cells() {
  if (!table_) return;
  filling_ = true;
  bool longer = false;
  // One repaint for the whole table, not one per cell.
  const QSignalBlocker quiet(table_->model());
  for (int r = 0; r < table_->rowCount(); ++r) {
    const auto cells = set_.cells(static_cast<std::size_t>(r), precision_);
    for (int c = 0; c < kTrackColumns; ++c) {
      QTableWidgetItem* item = table_->item(r, c);
      // The typed cells keep what is typed into them.
      if (!item || (c == kColTrue && item->flags().testFlag(Qt::ItemIsEditable))) continue;
      const QString text = text_of(cells[static_cast<std::size_t>(c)]);
      if (item->text() == text) continue;
      // The style sheet asks for a fixed-pitch font, so the number of characters stands for the
      // width.
      longer = longer || text.size() > item->text().size();
      item->setText(text);
    }
  }
  filling_ = false;
  // With the model's signals blocked the view does not hear of the new texts, so the repaint is
  // asked for here.
  table_->viewport()->update();
  // Widened only when a text outgrows its column: the widths stay put
  // while the figures change.
  if (longer) table_->resizeColumnsToContents();
}

// Replaces what `out` held. A track that missed the last mean is still listed, at the frequency
// where it was last read.
void TracksPanel::marks(std::vector<std::pair<double, QColor>>& out) const {
  out.clear();
  for (const Track& track : set_.tracks()) out.emplace_back(track.frequency, track_colour(track.name));
}

void TracksPanel::place_markers() {
  for (std::size_t i = 0; i < markers_.size() && i < set_.tracks().size(); ++i) {
    const double f = set_.tracks()[i].frequency;
    // The line runs on beyond both points, so any two different heights at the same frequency give
    // a full vertical.
    markers_[i].line->point1->setCoords(f, 0.0);
    markers_[i].line->point2->setCoords(f, 1.0);
    markers_[i].name->position->setCoords(f, 0.02);
  }
  // Queued, so that several requests before the next pass of the event loop end in one replot.
  spectrum_->replot(QCustomPlot::rpQueuedReplot);
}

// Selection is by single whole rows, so the first selected item tells the row. The result, -1 for
// none, doubles as the index into set_.tracks().
int TracksPanel::selected_row() const {
  if (!table_) return -1;
  const QList<QTableWidgetItem*> items = table_->selectedItems();
  return items.isEmpty() ? -1 : items.first()->row();
}

// A long run makes the curve costly (O(n log n)): while the mean keeps
// coming it is drawn anew at most once a second.
void TracksPanel::refresh_allan(bool force) {
  const int r = selected_row();
  if (r < 0) {
    if (allan_) allan_->hide();
    return;
  }
  // A forced call ignores the limit but restarts the timer too, so the next unforced redraw comes
  // a second later at the earliest.
  if (!force && allan_age_.isValid() && allan_age_.elapsed() < 1000) return;
  allan_age_.start();
  allan_->show();
  const auto i = static_cast<std::size_t>(r);
  const Track& track = set_.tracks()[i];
  const std::vector<AllanPoint> own = set_.allan(i, false);
  // Left empty for the reference itself or when none is pinned; graph 1 is then cleared instead of
  // keeping the curve of an earlier selection.
  const std::vector<AllanPoint> diff =
      track.role == TrackRole::kUnknown && set_.reference() ? set_.allan(i, true)
                                                            : std::vector<AllanPoint>{};
  const std::vector<AllanPoint>* curves[2] = {&own, &diff};
  double x_lo = 0, x_hi = 0, y_lo = 0, y_hi = 0;
  bool any = false;
  for (int g = 0; g < 2; ++g) {
    QVector<double> x, y;
    for (const AllanPoint& p : *curves[g]) {
      // Written as a negated comparison so that a NaN is skipped along with zero.
      if (!(p.adev > 0.0)) continue;  // no room for it on a log scale
      x << p.tau_s;
      y << p.adev;
      // `any` is shared by both curves, so the first drawable point of either starts the limits
      // and the range covers both.
      x_lo = any ? std::min(x_lo, p.tau_s) : p.tau_s;
      x_hi = any ? std::max(x_hi, p.tau_s) : p.tau_s;
      y_lo = any ? std::min(y_lo, p.adev) : p.adev;
      y_hi = any ? std::max(y_hi, p.adev) : p.adev;
      any = true;
    }
    // The last argument tells the plot that x is already ascending, so the curve must come in
    // order of rising tau.
    allan_->graph(g)->setData(x, y, true);
  }
  const QColor colour = track_colour(track.name);
  allan_->graph(0)->setPen(QPen(colour, 1.5));
  allan_->graph(0)->setName(text_of(track.name));
  allan_->graph(1)->setPen(QPen(colour, 1.5, Qt::DashLine));
  allan_->graph(1)->setName(text_of(track.name) + QStringLiteral(" - Ref"));
  // Whole decades, so that the log axes always have labelled ticks.
  const auto decade_below = [](double v) { return std::pow(10.0, std::floor(std::log10(v))); };
  // The small addition lifts an exact power of ten to the next decade. A single point at 10 gives
  // the range 10 to 100 instead of an empty one; values from 0.05 to 30 give 0.01 to 100.
  const auto decade_above = [](double v) { return std::pow(10.0, std::ceil(std::log10(v) + 1e-9)); };
  // With nothing to draw the old range stays, as there is no logarithm to take.
  if (any) {
    allan_->xAxis->setRange(decade_below(x_lo), decade_above(x_hi));
    allan_->yAxis->setRange(decade_below(y_lo), decade_above(y_hi));
  }
  allan_->replot(QCustomPlot::rpQueuedReplot);
}

void TracksPanel::cell_edited(QTableWidgetItem* item) {
  if (filling_ || !item) return;
  const auto r = static_cast<std::size_t>(item->row());
  // An item outside the table has row -1, which becomes a huge index and is turned away here too.
  if (r >= set_.tracks().size()) return;
  const std::string text = item->text().trimmed().toStdString();
  if (item->column() == kColTrue) {
    set_.set_true_text(text);
    // Text that is not a number is stored and left in the cell, but shown in red; refresh_cells
    // does not overwrite this cell while it is editable.
    item->setForeground(text.empty() || read_number(text) ? QBrush() : QBrush(Qt::red));
  } else if (item->column() == kColHalfWidth) {
    const std::optional<double> hz = read_number(text);
    if (text.empty()) {
      set_.set_half_width_hz(r, std::nullopt);
    } else if (hz && *hz > 0.0) {
      set_.set_half_width_hz(r, *hz);
    }
    // What is not a width goes back to the width in use.
  }
  // Puts the half-width in use back over input such as "-5" or "abc", and brings the corrected
  // values in line with a new true frequency.
  refresh_cells();
}

// Pins the stored tracks straight at their stored frequencies, with no spectrum to check them
// against; the first update() then looks for the carriers there. Entries that do not parse are
// skipped one by one.
void TracksPanel::load(const QSettings& settings) {
  auto& s = const_cast<QSettings&>(settings);  // reading an array needs its cursor
  const int n = s.beginReadArray(QStringLiteral("tracks"));
  for (int i = 0; i < n; ++i) {
    s.setArrayIndex(i);
    const QString role = s.value(QStringLiteral("role")).toString();
    const std::optional<double> f =
        read_number(s.value(QStringLiteral("frequency")).toString().toStdString());
    const QString unit_name = s.value(QStringLiteral("unit")).toString();
    if ((role != QStringLiteral("reference") && role != QStringLiteral("unknown")) || !f ||
        (unit_name != QStringLiteral("Hz") && unit_name != QStringLiteral("kHz"))) {
      continue;  // not a track this program wrote
    }
    const TrackRole r = role == QStringLiteral("reference") ? TrackRole::kReference : TrackRole::kUnknown;
    const std::optional<std::string> name =
        set_.pin(r, *f, unit_name == QStringLiteral("kHz") ? kRfKhz : kAudioHz);
    // The set has no room left for this role, so the entry is dropped and the rest are still
    // tried.
    if (!name) continue;
    // pin() returns a name while the half-width is set by index, and a newly pinned track need not
    // be the last, so the index is looked up.
    for (std::size_t k = 0; k < set_.tracks().size(); ++k) {
      if (set_.tracks()[k].name != *name) continue;
      const std::optional<double> hw =
          read_number(s.value(QStringLiteral("half_width_hz")).toString().toStdString());
      if (hw && *hw > 0.0) set_.set_half_width_hz(k, *hw);
    }
    if (r == TrackRole::kReference) {
      set_.set_true_text(s.value(QStringLiteral("true")).toString().toStdString());
    }
  }
  s.endArray();
  // With nothing restored the table and the plot stay unmade.
  if (!set_.empty()) rebuild();
}

void TracksPanel::save(QSettings& settings) const {
  // The old array goes first, so a shorter list leaves no leftover entries, and an empty set
  // leaves nothing for load() to restore.
  settings.remove(QStringLiteral("tracks"));
  if (set_.empty()) return;
  settings.beginWriteArray(QStringLiteral("tracks"), static_cast<int>(set_.tracks().size()));
  for (std::size_t i = 0; i < set_.tracks().size(); ++i) {
    const Track& t = set_.tracks()[i];
    settings.setArrayIndex(static_cast<int>(i));
    settings.setValue(QStringLiteral("role"), t.role == TrackRole::kReference
                                                  ? QStringLiteral("reference")
                                                  : QStringLiteral("unknown"));
    // The last read frequency, not the place of the original pin, so a restored track resumes
    // where its carrier was last seen. Names are not stored; pin() hands them out again on
    // loading.
    settings.setValue(QStringLiteral("frequency"), text_of(shortest(t.frequency)));
    settings.setValue(QStringLiteral("unit"), QString::fromUtf8(t.unit.name.data(), t.unit.name.size()));
    settings.setValue(QStringLiteral("half_width_hz"),
                      t.half_width_hz ? text_of(shortest(*t.half_width_hz)) : QString());
    if (t.role == TrackRole::kReference) settings.setValue(QStringLiteral("true"), text_of(t.true_text));
  }
  settings.endArray();
}

// Taken from the cells as shown, so it carries their rounding and whatever was typed. A cell
// without an item still gets its tab, which keeps the columns aligned.
QString TracksPanel::table_text() const {
  QString out;
  if (!table_) return out;
  for (int c = 0; c < table_->columnCount(); ++c) {
    if (c > 0) out += QLatin1Char('\t');
    out += table_->horizontalHeaderItem(c)->text();
  }
  out += QLatin1Char('\n');
  for (int r = 0; r < table_->rowCount(); ++r) {
    for (int c = 0; c < table_->columnCount(); ++c) {
      if (c > 0) out += QLatin1Char('\t');
      if (const QTableWidgetItem* item = table_->item(r, c)) out += item->text();
    }
    out += QLatin1Char('\n');
  }
  return out;
}

void TracksPanel::copy_table() const { QGuiApplication::clipboard()->setText(table_text()); }

// Computed from the set at the time of the call, so it can be newer than the plotted curve. Each
// table follows a line with # and the curve's name; the difference is added only for an unknown
// with a reference pinned.
QString TracksPanel::allan_text() const {
  const int r = selected_row();
  if (r < 0) return {};
  const auto i = static_cast<std::size_t>(r);
  const Track& track = set_.tracks()[i];
  QString out = QStringLiteral("# %1\n").arg(text_of(track.name)) +
                text_of(allan_table(set_.allan(i, false)));
  if (track.role == TrackRole::kUnknown && set_.reference()) {
    out += QStringLiteral("# %1 - Ref\n").arg(text_of(track.name)) +
           text_of(allan_table(set_.allan(i, true)));
  }
  return out;
}

}  // namespace quenlit
