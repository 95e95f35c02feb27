#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "run/tracks.h"

class QAction;
class QCPItemStraightLine;
class QCPItemText;
class QCustomPlot;
class QSettings;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

namespace quenlit {

// What the window shows of its tracks: the tracks table (tracks_table) with
// the Allan deviation of the selected track beside it (allan_plot), both in
// tracks_frame under the plot, hidden while no track is pinned, and a thin
// vertical marker with its name on the spectrum plot per track. The table's
// "True" (the reference's) and "Half-width (Hz)" cells are typed into; its
// menu removes a track, resets the statistics and copies the table (Ctrl+C).
//
// GUI thread.
class TracksPanel : public QObject {
  Q_OBJECT

 public:
  // `made` is called with the table and the Allan plot once they exist.
  TracksPanel(QWidget* parent, QCustomPlot* spectrum,
              std::function<void(QWidget& table, QWidget& plot)> made = {});
  ~TracksPanel() override;

  QWidget* widget() const { return frame_; }
  // Null until the first track is pinned.
  QTableWidget* table() const { return table_; }
  QCustomPlot* allan_plot() const { return allan_; }
  const TrackSet& tracks() const { return set_; }
  bool empty() const { return set_.empty(); }

  // Pins a track of `role` on what `t` shows at `x` (pin_target); its name,
  // or nothing when nothing is there or there is no room for it. With
  // `axis`, the track reads `t`, the mean of `serial`, at once.
  std::optional<std::string> pin(TrackRole role, const Trace& t, const std::vector<Peak>& listed,
                                 double x, double reach, bool exact,
                                 const TrackAxis* axis = nullptr, std::uint64_t serial = 0);
  bool remove(const std::string& name);
  // The track whose marker is nearest `x` within `reach`.
  std::optional<std::string> nearest(double x, double reach) const;
  void reset_statistics();

  // A new mean drawn on `axis`: every track reads it, and the table, markers
  // and Allan plot follow. `precision`: the peak labels' decimals.
  void update(const Trace& t, const TrackAxis& axis, bool exact, int precision,
              std::uint64_t serial = 0);

  // The tracks stored under the key "tracks"; none stored, none restored.
  void load(const QSettings& settings);
  void save(QSettings& settings) const;

  // Each track's marker into `out`: its frequency on the axis and its colour.
  void marks(std::vector<std::pair<double, QColor>>& out) const;

  // The table as text: a header row and one row per track, tab-separated.
  QString table_text() const;
  void copy_table() const;
  // The selected track's Allan deviation as text; empty without one.
  QString allan_text() const;

 private:
  struct Marker {
    QCPItemStraightLine* line = nullptr;
    QCPItemText* name = nullptr;
  };
  void make_widgets();
  // After a pin or a removal: rows, markers and visibility anew.
  void rebuild();
  void refresh_cells();
  void place_markers();
  void refresh_allan(bool force);
  int selected_row() const;
  void cell_edited(QTableWidgetItem* item);

  QCustomPlot* spectrum_;
  std::function<void(QWidget&, QWidget&)> made_;
  QWidget* frame_ = nullptr;
  QTableWidget* table_ = nullptr;
  QCustomPlot* allan_ = nullptr;
  TrackSet set_;
  std::vector<Marker> markers_;
  QElapsedTimer clock_;
  QElapsedTimer allan_age_;
  int precision_ = 3;
  bool filling_ = false;  // the table is being written, not typed into
};

}  // namespace quenlit
