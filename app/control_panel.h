#pragma once

#include <QWidget>
#include <span>
#include <vector>

#include "app/control_table.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSettings;
class QSlider;

namespace quenlit {

// A group of controls built from one control table: each row's control, its
// caption as its buddy, tooltip, accessible name and starting value, laid out
// on a row that wraps between groups rather than cut a caption. It reads and
// writes its rows' settings. GUI thread.
class ControlPanel : public QWidget {
  Q_OBJECT

 public:
  ControlPanel(std::span<const ControlSpec> table, QWidget* parent);

  // Applies the stored settings of the rows, in table order.
  void load(const QSettings& settings);
  // Writes them; the caller flushes the file.
  void save(QSettings& settings) const;

 protected:
  // The control of a row, by its objectName.
  template <class W>
  W* control(const char* name) const {
    return static_cast<W*>(widget_of(name));
  }

 private:
  QWidget* widget_of(const char* name) const;

  std::span<const ControlSpec> table_;
  std::vector<QWidget*> widgets_;  // one per row of table_
};

// Device, frame length and frame progress.
class InputPanel : public ControlPanel {
  Q_OBJECT

 public:
  explicit InputPanel(QWidget* parent);

  QComboBox* const device_box;
  QLabel* const res_label;
  QSlider* const fft_slider;
  QProgressBar* const prog_bar;
  QFrame* const file_frame;
  QLabel* const file_label;
  QComboBox* const channel_box;
  QComboBox* const speed_box;

 signals:
  void deviceChanged(int index);
  // The frame length in samples.
  void frameLengthChanged(int samples);
};

// The analysed window's centre and half-width, the RF axis and the clock.
class WindowPanel : public ControlPanel {
  Q_OBJECT

 public:
  explicit WindowPanel(QWidget* parent);

  QLineEdit* const center_input;
  QLineEdit* const span_input;
  QCheckBox* const rf_check;
  QFrame* const cal_frame;
  QLineEdit* const nrf_input;
  QLineEdit* const drf_input;
  QLineEdit* const crf_input;
  QComboBox* const mode_box;
  QLineEdit* const ppm_input;
  QPushButton* const cal_btn;

 signals:
  void rfModeChanged(bool on);
  void clockChanged(const QString& ppm);
  void calibrateRequested();
};

// The Y range, the peak labels and how many spectra are averaged.
class DisplayPanel : public ControlPanel {
  Q_OBJECT

 public:
  explicit DisplayPanel(QWidget* parent);

  QLineEdit* const y_min_input;
  QLineEdit* const y_max_input;
  QCheckBox* const auto_y_cb;
  QCheckBox* const vert_labels_cb;
  QCheckBox* const exact_cb;
  QSlider* const num_peaks_slider;
  QLabel* const peak_val_label;
  QSlider* const avg_slider;
  QLabel* const avg_val_label;
  QLabel* const active_avg_label;
  QCheckBox* const waterfall_cb;

 signals:
  // Either Y field was edited.
  void yFieldsChanged();
  void autoYChanged(bool on);
  void peakCountChanged(int count);
  void averageCountChanged(int count);
  void waterfallToggled(bool on);
};

// Freeze, clear, the measurement run and the About box.
class ActionsPanel : public ControlPanel {
  Q_OBJECT

 public:
  explicit ActionsPanel(QWidget* parent);

  QPushButton* const freeze_btn;
  QPushButton* const clear_btn;
  QPushButton* const log_btn;
  QCheckBox* const record_cb;
  QPushButton* const about_btn;

 signals:
  void freezeClicked();
  void clearClicked();
  void logToggled(bool on);
  void aboutClicked();
};

// Gives `widget` the tooltip and accessible name of its row.
void describe(QWidget& widget, const ControlSpec& desc);

}  // namespace quenlit
