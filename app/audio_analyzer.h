#pragma once

#include <QMainWindow>
#include <QSettings>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/peaks.h"
#include "analysis/rf_axis.h"
#include "capture/audio_backend.h"
#include "capture/capture_control.h"
#include "capture/spectrum_accumulator.h"
#include "display/reference.h"
#include "display/refresh.h"

class QCheckBox;
class QComboBox;
class QCPGraph;
class QCPItemText;
class QCustomPlot;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;

// The one main window: owns the controls, the capture and the refresh tick.
class AudioAnalyzer : public QMainWindow {
  Q_OBJECT

 public:
  AudioAnalyzer();  // captures through PortAudio, which must be initialised
  explicit AudioAnalyzer(std::shared_ptr<quenlit::AudioBackend> backend);
  ~AudioAnalyzer() override;

  void init_ui();
  void load_config();
  void save_config();
  void refresh_devices();
  void restart_stream();
  void on_fft_change();
  void audio_callback(const float* indata, unsigned long frames);
  void update_ui();
  void toggle_rf_cal(bool checked);
  void show_about();
  void take_snapshot();
  void clear_snapshot();
  // Stops and closes the capture stream; the shutdown after the event loop.
  void stop_stream();

  // The RF axis of the calibration fields, as a map of audio Hz to kHz.
  quenlit::RfMapping get_rf_axis_khz() const;

  int fs() const { return capture_.fs(); }
  int fft_len() const { return fft_len_.load(); }
  std::optional<double> capture_time() const { return capture_.capture_time(); }
  quenlit::SpectrumAccumulator& accumulator() { return accumulator_; }
  bool has_stream() const { return capture_.has_stream(); }
  const quenlit::Trace& current_trace() const { return current_; }
  const std::optional<quenlit::Trace>& snapshot() const { return snapshot_data_; }
  QCustomPlot* plot() const { return plot_widget; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void apply_y_fields();
  // Steps of update_ui; each returns whether the plot needs drawing again.
  bool draw_trace(const std::shared_ptr<const quenlit::DisplaySpectrum>& spectrum, bool rf_mode);
  bool apply_window(const quenlit::Window& window);
  bool apply_auto_y(const quenlit::Window& window);
  // Labels the peaks and writes the status line; returns the peaks listed there.
  std::vector<quenlit::Peak> draw_labels(const std::vector<quenlit::Peak>& loudest, int prec,
                                         bool rf_mode);
  void update_delta(const std::vector<quenlit::Peak>& shown, const quenlit::Window& window,
                    int prec, bool rf_mode);

  QSettings settings;
  std::shared_ptr<quenlit::AudioBackend> backend_;
  quenlit::SpectrumAccumulator accumulator_;
  quenlit::CaptureControl capture_;
  std::atomic<int> fft_len_{262144};

  // Controls, named as their objectName.
  QComboBox* device_box = nullptr;
  QLabel* res_label = nullptr;
  QSlider* fft_slider = nullptr;
  QProgressBar* prog_bar = nullptr;
  QLineEdit* center_input = nullptr;
  QLineEdit* span_input = nullptr;
  QCheckBox* rf_check = nullptr;
  QFrame* cal_frame = nullptr;
  QLineEdit* nrf_input = nullptr;
  QLineEdit* drf_input = nullptr;
  QLineEdit* crf_input = nullptr;
  QComboBox* mode_box = nullptr;
  QLineEdit* y_min_input = nullptr;
  QLineEdit* y_max_input = nullptr;
  QCheckBox* auto_y_cb = nullptr;
  QCheckBox* vert_labels_cb = nullptr;
  QSlider* num_peaks_slider = nullptr;
  QLabel* peak_val_label = nullptr;
  QSlider* avg_slider = nullptr;
  QLabel* avg_val_label = nullptr;
  QLabel* active_avg_label = nullptr;
  QPushButton* freeze_btn = nullptr;
  QPushButton* clear_btn = nullptr;
  QPushButton* about_btn = nullptr;
  QCustomPlot* plot_widget = nullptr;
  QCPGraph* curve = nullptr;
  QCPGraph* snapshot_curve = nullptr;
  QLabel* peak_label = nullptr;
  QLabel* delta_label = nullptr;
  QTimer* timer = nullptr;

  // What the last tick drew, so that a tick with nothing new costs next to nothing.
  struct AxisKey {
    int fs = 0;
    int fft_len = 0;
    bool rf_mode = false;
    quenlit::RfMapping map;
    bool operator==(const AxisKey& o) const {
      return fs == o.fs && fft_len == o.fft_len && rf_mode == o.rf_mode &&
             map.base_khz == o.map.base_khz && map.flipped == o.map.flipped &&
             map.fallback == o.map.fallback;
    }
  };
  std::optional<AxisKey> axis_key_;
  std::shared_ptr<const std::vector<double>> axis_;
  std::vector<double> freqs_;  // bin frequencies of axis_key_'s rate and length
  std::uint64_t drawn_serial_ = 0;
  void draw_points(QCPGraph* graph, const quenlit::Trace& trace);
  bool curve_shared_ = false;  // curve shows points prepared by the capture worker
  quenlit::Trace current_;  // current_x and current_y
  // A trace (or reference) and the window searched in it.
  struct WindowKey {
    std::uint64_t generation = 0;
    double v_min = 0.0, v_max = 0.0;
    bool operator==(const WindowKey&) const = default;
  };
  std::optional<WindowKey> peak_window_;
  int peak_count_ = 0;
  std::uint64_t trace_generation_ = 0;
  quenlit::LoudestInWindow peaks_;
  std::optional<std::optional<quenlit::YRange>> auto_range_;  // outer: not yet computed

  struct LabelSpec {
    std::string text;
    double x = 0.0, y = 0.0;
    bool vertical = false;
    bool operator==(const LabelSpec&) const = default;
  };
  std::vector<LabelSpec> drawn_labels_;
  std::vector<QCPItemText*> text_items;

  std::optional<quenlit::Trace> snapshot_data_;
  bool snapshot_drawn_ = true;
  std::uint64_t snapshot_generation_ = 0;
  std::optional<WindowKey> reference_window_;
  std::vector<quenlit::Peak> reference_peaks_;
};
