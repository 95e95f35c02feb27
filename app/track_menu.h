#pragma once

#include <QObject>
#include <QPoint>
#include <functional>
#include <optional>

#include "run/tracks.h"

class QAction;
class QMouseEvent;

namespace quenlit {

class SpectrumView;
class TracksPanel;

// Pinning from the plot: its menu's "Track as reference", "Track as unknown"
// and "Remove track", acting where the menu was opened, and Ctrl+click (an
// unknown) and Ctrl+Shift+click (the reference). They act on the listed peak
// nearest the mouse, or else the largest maximum within a few bins of it;
// an entry with nothing to act on is greyed. GUI thread.
class TrackMenu : public QObject {
  Q_OBJECT

 public:
  // `exact`: whether the exact estimator is on.
  TrackMenu(SpectrumView& view, TracksPanel& tracks, std::function<bool()> exact);

  // Pins at the plot's pixel column `x_px`; the track's name, or nothing.
  std::optional<std::string> pin_at(TrackRole role, int x_px);
  bool remove_at(int x_px);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void mouse_pressed(QMouseEvent* event);
  // How far from the mouse a peak or track still counts: a few bins, and
  // never less than a few pixels.
  double reach() const;
  double x_at(int x_px) const;
  // Greys the entries that have nothing to act on at `x_px`.
  void enable_for(int x_px);

  SpectrumView& view_;
  TracksPanel& tracks_;
  std::function<bool()> exact_;
  QAction* reference_ = nullptr;
  QAction* unknown_ = nullptr;
  QAction* remove_ = nullptr;
  int menu_x_ = 0;  // where the menu was opened, in pixels
};

}  // namespace quenlit
