/*
 * Keeps a list of calibration points, each a carrier's true frequency and the frequency read for
 * it, both in Hz, and fits the receiver's error over them anew after each change. A new point goes
 * from the typed kHz text through the read callback and a plausibility check into points_, and
 * show_points then redraws the table, the summary and the button states from that list. Table row
 * i is points_[i], which removal relies on. Loading replaces the list, and saving writes the
 * points and the fit's figures. The dialog changes no axis itself: Apply only hands the computed
 * fields to the callback given at construction.
 */
#include "app/cal_points_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "analysis/number.h"
#include "analysis/text_format.h"
#include "trace/reference.h"

namespace quenlit {

namespace {

// A point further off than this is another carrier, or a typing error: the
// receiver's error is parts per million and a few hundred Hz at most.
bool plausible(const CalPoint& p) {
  // The tolerance grows with the carrier: at 10 MHz it is 10,000 + 5,000 = 15,000 Hz, at 77.5 kHz
  // it is 77.5 + 5,000 = 5,077.5 Hz. A NaN reading fails the comparison and so counts as
  // implausible.
  return std::abs(p.read_hz - p.true_hz) <= 1e-3 * p.true_hz + 5000.0;
}

// Seventeen significant digits bring a double back exactly from its text, so a reloaded point is
// the same number that was saved.
QString stored_number(double v) { return QString::number(v, 'g', 17); }

template <class W>
W* named(W* w, const char* name) {
  // Handing the pointer back lets the const widget members be created and named within the
  // constructor's initialiser list.
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

}  // namespace

std::string fit_summary(const std::optional<CalFit>& fit) {
  if (!fit) return "No points yet: tune to a carrier of known frequency, type it and add the peak.";
  std::string s = "Scale error " + signed_fixed(fit->scale_ppm(), 4);
  // scale_se is a plain fraction while scale_ppm() is already in ppm, hence the factor here only:
  // 1.17e-8 is shown as 0.0117.
  if (fit->scale_se) s += " \u00b1 " + format_fixed(*fit->scale_se * 1e6, 4);
  s += " ppm, offset ";
  if (fit->has_offset) {
    s += signed_fixed(fit->offset_hz, 3);
    if (fit->offset_se_hz) s += " \u00b1 " + format_fixed(*fit->offset_se_hz, 3);
    s += " Hz";
  } else {
    // Points at a single frequency cannot tell a constant offset from a scale error, so the fit
    // then has the scale alone.
    s += "0 Hz (one frequency: scale only)";
  }
  s += " (" + std::to_string(fit->points) + (fit->points == 1 ? " point)" : " points)");
  // A standard error needs more points than fitted values. With scale and offset that means three,
  // as a line passes exactly through two points; with the scale alone it means two.
  if (!fit->scale_se) {
    s += fit->has_offset ? "; standard errors need 3 points at 2 frequencies or more"
                         : "; a standard error needs 2 points";
  }
  return s;
}

// The widgets are created without a parent. They get the dialog as parent, and with it their
// owner, when their layouts join the root layout.
CalPointsDialog::CalPointsDialog(QWidget* parent, ReadPeak read_peak, Apply apply)
    : QDialog(parent),
      true_input(named(new QLineEdit, "true_input")),
      point_source_box(named(new QComboBox, "point_source_box")),
      add_point_btn(named(new QPushButton(QStringLiteral("Add peak")), "add_point_btn")),
      points_table(named(new QTableWidget(0, 4), "points_table")),
      remove_point_btn(named(new QPushButton(QStringLiteral("Remove")), "remove_point_btn")),
      fit_label(named(new QLabel, "fit_label")),
      point_error_label(named(new QLabel, "point_error_label")),
      apply_fit_btn(named(new QPushButton(QStringLiteral("Apply")), "apply_fit_btn")),
      read_peak_(std::move(read_peak)),
      apply_(std::move(apply)) {
  setObjectName(QStringLiteral("cal_points_dialog"));
  setWindowTitle(QStringLiteral("Calibration points"));
  auto* root = new QVBoxLayout(this);

  auto* add_row = new QHBoxLayout;
  auto* caption = new QLabel(QStringLiteral("True (kHz):"));
  caption->setBuddy(true_input);
  true_input->setAccessibleName(QStringLiteral("True frequency in kHz"));
  true_input->setToolTip(QStringLiteral("The carrier's known frequency, in kHz"));
  true_input->setFixedWidth(110);
  point_source_box->addItem(QStringLiteral("Strongest peak"));
  point_source_box->setAccessibleName(QStringLiteral("Read the point from"));
  point_source_box->setToolTip(
      QStringLiteral("Where the carrier is read: the strongest listed peak, or a pinned track"));
  point_source_box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  add_point_btn->setToolTip(
      QStringLiteral("Add the chosen reading as a reading of that carrier"));
  add_row->addWidget(caption);
  add_row->addWidget(true_input);
  add_row->addWidget(point_source_box);
  add_row->addWidget(add_point_btn);
  add_row->addStretch(1);
  root->addLayout(add_row);
  point_error_label->setStyleSheet(QStringLiteral("color: #C00000;"));
  point_error_label->setWordWrap(true);
  point_error_label->hide();
  root->addWidget(point_error_label);

  points_table->setHorizontalHeaderLabels(
      {QStringLiteral("True (kHz)"), QStringLiteral("Read (kHz)"), QStringLiteral("Error (Hz)"),
       QStringLiteral("Residual (Hz)")});
  points_table->setAccessibleName(QStringLiteral("Calibration points"));
  points_table->setToolTip(
      QStringLiteral("Each carrier: its true frequency, where the uncorrected axis read it, the "
                     "error and what is left of it after the fit"));
  // The cells are text made from points_, and an edit in the table would never reach that list.
  points_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  points_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  // remove_point takes out one row at a time, so no more than one can be selected.
  points_table->setSelectionMode(QAbstractItemView::SingleSelection);
  points_table->verticalHeader()->hide();
  points_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  root->addWidget(points_table, 1);

  fit_label->setWordWrap(true);
  fit_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  fit_label->setToolTip(
      QStringLiteral("The receiver's error fitted as offset + scale x frequency, by least squares, "
                     "with standard errors"));
  root->addWidget(fit_label);

  auto* buttons = new QHBoxLayout;
  remove_point_btn->setToolTip(QStringLiteral("Remove the selected point"));
  apply_fit_btn->setToolTip(
      QStringLiteral("Set Nominal, Deviated and Offset so that the RF axis corrects by the fit"));
  auto* close_btn = new QPushButton(QStringLiteral("Close"));
  buttons->addWidget(remove_point_btn);
  buttons->addStretch(1);
  buttons->addWidget(apply_fit_btn);
  buttons->addWidget(close_btn);
  root->addLayout(buttons);

  connect(add_point_btn, &QPushButton::clicked, this, &CalPointsDialog::add_point);
  connect(true_input, &QLineEdit::returnPressed, this, &CalPointsDialog::add_point);
  connect(remove_point_btn, &QPushButton::clicked, this, &CalPointsDialog::remove_point);
  connect(points_table, &QTableWidget::itemSelectionChanged, this,
          [this] { remove_point_btn->setEnabled(!points_table->selectedItems().isEmpty()); });
  // The fit is made again from the points as they stand at the click; with no fit the callback is
  // not called.
  connect(apply_fit_btn, &QPushButton::clicked, this, [this] {
    if (const auto fit = fit_calibration(points_)) apply_(fit_fields(*fit, points_));
  });
  connect(close_btn, &QPushButton::clicked, this, &QDialog::close);
  resize(560, 360);
  // Gives the summary and the buttons their state for an empty list, before load brings in any
  // points.
  show_points();
}

// Each failure shows its reason and returns with points_ and the typed text untouched, so the user
// can correct the entry and try again.
void CalPointsDialog::add_point() {
  const auto fail = [this](const QString& why) {
    point_error_label->setText(why);
    point_error_label->show();
  };
  const std::optional<double> khz = read_number(true_input->text().toStdString());
  // Written as !(x > 0) rather than x <= 0 so that NaN is turned away as well.
  if (!khz || !(*khz > 0.0)) {
    fail(QStringLiteral("Type the carrier's true frequency in kHz first."));
    return;
  }
  const int source = point_source_box->currentIndex();
  // Entry 0 is the strongest peak, which an empty name asks for; the tracks follow, so entry 2 is
  // tracks_[1].
  const std::string track =
      source > 0 ? tracks_[static_cast<std::size_t>(source - 1)] : std::string();
  const Result<double> read = read_peak_(track);
  if (!read) {
    fail(QString::fromStdString(read.error()));
    return;
  }
  // The field is in kHz and the point in Hz: 77.5 typed becomes 77,500.
  const CalPoint point{*khz * 1000.0, *read};
  if (!plausible(point)) {
    fail(QStringLiteral("%1 reads %2 kHz, too far from %3 kHz to be that carrier.")
             .arg(track.empty() ? QStringLiteral("The strongest peak")
                                : QStringLiteral("Track ") + QString::fromStdString(track),
                  QString::fromStdString(khz_text(point.read_hz)),
                  QString::fromStdString(khz_text(point.true_hz))));
    return;
  }
  point_error_label->hide();
  // Points are not merged: the same carrier added twice gives two rows, and both go into the fit.
  points_.push_back(point);
  true_input->clear();
  show_points();
}

void CalPointsDialog::set_tracks(const std::vector<std::string>& names) {
  // With unchanged names the box is left alone, so repeated calls do not disturb a choice being
  // made.
  if (names == tracks_) return;
  // The choice is remembered by its text because the indexes shift: with tracks A and B, "Track B"
  // is entry 2, and once A is gone it is entry 1.
  const QString chosen = point_source_box->currentText();
  tracks_ = names;
  // Removing and adding entries can change the current one on the way; listeners are kept from
  // seeing those passing states.
  point_source_box->blockSignals(true);
  while (point_source_box->count() > 1) point_source_box->removeItem(1);
  for (const std::string& name : tracks_) {
    point_source_box->addItem(QStringLiteral("Track ") + QString::fromStdString(name));
  }
  // A removed track's choice falls back to the strongest peak.
  point_source_box->setCurrentIndex(std::max(0, point_source_box->findText(chosen)));
  point_source_box->blockSignals(false);
}

void CalPointsDialog::remove_point() {
  const int row = points_table->currentRow();
  // currentRow() is -1 when there is no current cell, and the erase below needs a valid index.
  if (row < 0 || row >= static_cast<int>(points_.size())) return;
  points_.erase(points_.begin() + row);
  show_points();
}

// Everything is rebuilt rather than only the changed row, because one point more or less moves the
// fit and with it the residual of the others.
void CalPointsDialog::show_points() {
  const std::optional<CalFit> fit = fit_calibration(points_);
  points_table->setRowCount(static_cast<int>(points_.size()));
  for (std::size_t i = 0; i < points_.size(); ++i) {
    const CalPoint& p = points_[i];
    // The error is read minus true, so a receiver that reads 10,000.012 kHz for a 10,000 kHz
    // carrier shows 12.000 Hz. The residuals are in the order of points_.
    const std::string cells[] = {khz_text(p.true_hz), khz_text(p.read_hz),
                                 format_fixed(p.read_hz - p.true_hz, 3),
                                 fit ? format_fixed(fit->residuals_hz[i], 3) : std::string()};
    for (int c = 0; c < 4; ++c) {
      auto* item = new QTableWidgetItem(QString::fromStdString(cells[c]));
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // The table takes ownership of the item and deletes the one that was in the cell before.
      points_table->setItem(static_cast<int>(i), c, item);
    }
  }
  fit_label->setText(QString::fromStdString(fit_summary(fit)));
  apply_fit_btn->setEnabled(fit.has_value());
  // A changed row count can take the selection away, so the button is set from the selection as it
  // is now.
  remove_point_btn->setEnabled(!points_table->selectedItems().isEmpty());
}

void CalPointsDialog::load(QSettings& s) {
  points_.clear();
  const int n = s.beginReadArray(QStringLiteral("rf_calibration/points"));
  // Entries past the first thousand are not read, so a damaged count in the settings cannot keep
  // the loop running.
  for (int i = 0; i < n && i < 1000; ++i) {
    s.setArrayIndex(i);
    const auto t = read_number(s.value(QStringLiteral("true_hz")).toString().toStdString());
    const auto r = read_number(s.value(QStringLiteral("read_hz")).toString().toStdString());
    // A point that does not read back is dropped rather than guessed.
    if (t && r && *t > 0.0 && plausible({*t, *r})) points_.push_back({*t, *r});
  }
  // Must follow beginReadArray even when the array is empty, or later keys would be looked up
  // under the array's prefix.
  s.endArray();
  show_points();
}

void CalPointsDialog::save(QSettings& settings) const {
  // The old array goes first: after a save of five points, a save of three would otherwise leave
  // entries four and five in the store. An empty list leaves no array at all.
  settings.remove(QStringLiteral("rf_calibration/points"));
  if (!points_.empty()) {
    settings.beginWriteArray(QStringLiteral("rf_calibration/points"),
                             static_cast<int>(points_.size()));
    for (std::size_t i = 0; i < points_.size(); ++i) {
      settings.setArrayIndex(static_cast<int>(i));
      settings.setValue(QStringLiteral("true_hz"), stored_number(points_[i].true_hz));
      settings.setValue(QStringLiteral("read_hz"), stored_number(points_[i].read_hz));
    }
    settings.endArray();
  }
  // The fit, for whoever reads the file; the window fits the points again.
  const std::optional<CalFit> fit = fit_calibration(points_);
  // A missing value removes its key, so that no figure of an earlier fit stays beside points it
  // does not belong to.
  const auto put = [&](const char* key, std::optional<double> v) {
    const QString name = QStringLiteral("rf_calibration/") + QLatin1String(key);
    if (v) {
      settings.setValue(name, stored_number(*v));
    } else {
      settings.remove(name);
    }
  };
  put("fit_scale_ppm", fit ? std::optional<double>(fit->scale_ppm()) : std::nullopt);
  put("fit_scale_se_ppm",
      fit && fit->scale_se ? std::optional<double>(*fit->scale_se * 1e6) : std::nullopt);
  put("fit_offset_hz", fit ? std::optional<double>(fit->offset_hz) : std::nullopt);
  put("fit_offset_se_hz", fit ? fit->offset_se_hz : std::nullopt);
}

}  // namespace quenlit
