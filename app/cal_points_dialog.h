#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "analysis/cal_fit.h"
#include "base/result.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;
class QTableWidget;

namespace quenlit {

// "Calibration points": carriers of known frequency, each read from the
// strongest listed peak or a track on the uncorrected RF axis; the straight-line fit of
// the receiver's error over them with its standard errors and each point's
// residual; and "Apply", which hands the fields that make the axis correct by
// the fit. Not modal: the receiver is retuned between points. The points are
// stored in the settings with the fit. GUI thread.
class CalPointsDialog : public QDialog {
  Q_OBJECT

 public:
  // The strongest listed peak (`track` empty) or the named track's last
  // reading on the RF axis without correction, in Hz, or why there is none.
  using ReadPeak = std::function<Result<double>(const std::string& track)>;
  using Apply = std::function<void(const CalFields&)>;
  CalPointsDialog(QWidget* parent, ReadPeak read_peak, Apply apply);

  // Reading an array of settings moves the store's position, hence not const.
  void load(QSettings& settings);
  void save(QSettings& settings) const;

  const std::vector<CalPoint>& points() const { return points_; }
  // The tracks a point can be read from besides the strongest peak; the
  // choice stays on a track while it is pinned.
  void set_tracks(const std::vector<std::string>& names);

  QLineEdit* const true_input;
  QComboBox* const point_source_box;
  QPushButton* const add_point_btn;
  QTableWidget* const points_table;
  QPushButton* const remove_point_btn;
  QLabel* const fit_label;
  QLabel* const point_error_label;
  QPushButton* const apply_fit_btn;

 private:
  void add_point();
  void remove_point();
  void show_points();

  ReadPeak read_peak_;
  Apply apply_;
  std::vector<CalPoint> points_;
  std::vector<std::string> tracks_;
};

// The fit in words: "Scale error +1.2447 ± 0.0117 ppm, offset +0.686 ± 0.111 Hz
// (4 points)"; what is missing says why.
std::string fit_summary(const std::optional<CalFit>& fit);

}  // namespace quenlit
