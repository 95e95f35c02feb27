/*
 * Turns menu choices and modified clicks on the plot into pinned or removed tracks. A context-menu
 * event stores its pixel column in `menu_x_` and enables the entries that have a target there; a
 * triggered entry then acts on that stored column, while a Ctrl click passes its own. Columns
 * become axis coordinates and a search distance only when used, so they follow the axis range of
 * that moment.
 */
#include "app/track_menu.h"

#include <qcustomplot.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>

#include "display/spectrum_view.h"
#include "run/tracks_panel.h"

namespace quenlit {

namespace {

constexpr double kReachBins = 5.0;
constexpr double kReachPx = 8.0;

QAction* add(QCustomPlot* plot, const char* name, const QString& text) {
  auto* action = new QAction(text, plot);
  action->setObjectName(QString::fromLatin1(name));
  plot->addAction(action);
  return action;
}

}  // namespace

// The plot is the parent and so owns this object; `view` and `tracks` are kept by reference and
// must outlive it.
TrackMenu::TrackMenu(SpectrumView& view, TracksPanel& tracks, std::function<bool()> exact)
    : QObject(view.plot()), view_(view), tracks_(tracks), exact_(std::move(exact)) {
  QCustomPlot* plot = view_.plot();
  auto* separator = new QAction(plot);
  separator->setSeparator(true);
  plot->addAction(separator);
  reference_ = add(plot, "track_reference_action", QStringLiteral("Track as reference"));
  unknown_ = add(plot, "track_unknown_action", QStringLiteral("Track as unknown"));
  remove_ = add(plot, "remove_track_plot_action", QStringLiteral("Remove track"));
  reference_->setToolTip(QStringLiteral("Ctrl+Shift+click"));
  unknown_->setToolTip(QStringLiteral("Ctrl+click"));
  connect(reference_, &QAction::triggered, this, [this] { pin_at(TrackRole::kReference, menu_x_); });
  connect(unknown_, &QAction::triggered, this, [this] { pin_at(TrackRole::kUnknown, menu_x_); });
  connect(remove_, &QAction::triggered, this, [this] { remove_at(menu_x_); });
  connect(plot, &QCustomPlot::mousePress, this, &TrackMenu::mouse_pressed);
  plot->installEventFilter(this);
  // No menu has been opened yet: -1 greys all three entries.
  enable_for(-1);
}

double TrackMenu::x_at(int x_px) const { return view_.plot()->xAxis->pixelToCoord(x_px); }

// In axis units. With bins 0.2 Hz apart and 2 Hz per pixel, 5 bins give 1 Hz and 8 pixels 16 Hz,
// so the reach is 16 Hz.
double TrackMenu::reach() const {
  const QCPAxis* axis = view_.plot()->xAxis;
  const double px = std::fabs(axis->pixelToCoord(kReachPx) - axis->pixelToCoord(0.0));
  const Trace& t = view_.current_trace();
  // With fewer than two points there is no spacing, and the pixel distance alone decides.
  const double bin = t.x && t.x->size() > 1 ? std::fabs((*t.x)[1] - (*t.x)[0]) : 0.0;
  return std::max(kReachBins * bin, px);
}

std::optional<std::string> TrackMenu::pin_at(TrackRole role, int x_px) {
  const Trace& t = view_.current_trace();
  if (!t.x) return std::nullopt;
  std::optional<TrackAxis> axis;
  if (const AxisChoice* a = view_.axis()) axis = TrackAxis{a->unit, a->map, a->clock};
  // The axis pointer refers to a local, valid only during this call; it is null when the view has
  // no axis.
  return tracks_.pin(role, t, view_.listed().peaks, x_at(x_px), reach(), exact_(),
                     axis ? &*axis : nullptr, view_.drawn_serial());
}

bool TrackMenu::remove_at(int x_px) {
  const std::optional<std::string> name = tracks_.nearest(x_at(x_px), reach());
  return name && tracks_.remove(*name);
}

void TrackMenu::enable_for(int x_px) {
  const Trace& t = view_.current_trace();
  bool target = false;
  if (t.x && x_px >= 0) {
    // Takes the same peaks, position, reach and estimator setting as `pin_at`, so both look for
    // the same target.
    target = pin_target(t, view_.listed().peaks, x_at(x_px), reach(), exact_()).has_value();
  }
  reference_->setEnabled(target && tracks_.tracks().can_pin(TrackRole::kReference));
  unknown_->setEnabled(target && tracks_.tracks().can_pin(TrackRole::kUnknown));
  remove_->setEnabled(x_px >= 0 && tracks_.nearest(x_at(x_px), reach()).has_value());
}

// The menu is built from the plot's actions after this event: the entries
// are set for where it opens.
bool TrackMenu::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_.plot() && event->type() == QEvent::ContextMenu) {
    menu_x_ = static_cast<QContextMenuEvent*>(event)->pos().x();
    enable_for(menu_x_);
  }
  // False passes the event on, so that the plot still opens its menu.
  return false;
}

void TrackMenu::mouse_pressed(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Other modifiers are masked out. Comparing for equality keeps Ctrl+Shift apart from Ctrl, and a
  // plain or Shift click pins nothing.
  const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
  const int x = static_cast<int>(event->position().x());
  if (mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
    pin_at(TrackRole::kReference, x);
  } else if (mods == Qt::ControlModifier) {
    pin_at(TrackRole::kUnknown, x);
  }
}

}  // namespace quenlit
