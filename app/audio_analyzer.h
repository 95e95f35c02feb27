#pragma once

#include <QColor>
#include <QMainWindow>
#include <QPointer>
#include <QSettings>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/rf_axis.h"
#include "base/result.h"
#include "capture/audio_backend.h"
#include "capture/capture_control.h"
#include "capture/file_player.h"
#include "capture/recorder.h"
#include "capture/restart_coalescer.h"
#include "capture/spectrum_accumulator.h"
#include "run/measurement_run.h"
#include "display/spectrum_view.h"

class QCheckBox;
class QComboBox;
class QCustomPlot;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QScreen;
class QPushButton;
class QSlider;
class QSplitter;
class QTimer;

namespace quenlit {

class ActionsPanel;
class CalPointsDialog;
class ControlPanel;
class DisplayPanel;
class InputPanel;
class PlotMenu;
class RigPanel;
class TrackMenu;
class TracksPanel;
class WindowPanel;

// The one main window: its controls and their wiring, the settings, and the
// order of each refresh. Capture and drawing live in rooms of their own.
// GUI thread only.
class AudioAnalyzer : public QMainWindow {
  Q_OBJECT

 public:
  AudioAnalyzer();  // captures through PortAudio, which must be initialised
  explicit AudioAnalyzer(std::shared_ptr<AudioBackend> backend);
  ~AudioAnalyzer() override;

  void init_ui();
  void load_config();
  // Nothing when the settings were saved, otherwise "<path>: <reason>".
  std::optional<QString> save_config();
  void refresh_devices();
  // Restarts at once, whatever changed.
  void restart_stream();
  // The frame length from the slider; the restart follows at once, or for
  // quick successive changes once the slider has been still a moment.
  void on_fft_change();
  void update_ui();
  void toggle_rf_cal(bool checked);
  void show_about();
  void take_snapshot();
  void clear_snapshot();
  // Asks the true frequency of the strongest peak in view and sets the clock
  // error that makes it read so.
  void calibrate_clock();
  // The Y fields' range, or with "Auto" the range of the visible points.
  void reset_y();
  // Starts or ends a measurement run.
  void toggle_log(bool on);
  // Shows or hides the waterfall under the plot, at the height it had last.
  void toggle_waterfall(bool on);
  // Stops and closes the capture stream; the shutdown after the event loop.
  void stop_stream();
  // Measures the sound file at `path` in the device's place, from its first
  // sample. False, with the reason told in a message box and nothing else
  // changed, when it cannot be measured.
  bool open_recording(const QString& path);
  // Back to the device chosen in the list.
  void close_recording();
  bool has_recording() const { return file_.has_value(); }
  const FilePlayer& player() const { return player_; }
  const Recorder& recorder() const { return recorder_; }

  // The RF axis that the calibration fields give, as a map of audio Hz to kHz.
  RfMapping get_rf_axis_khz() const;
  // Opens "Calibration points".
  void show_cal_points();
  // The strongest listed peak (`track` empty) or a track's last reading on
  // the RF axis without the receiver's correction, in Hz: what the receiver
  // itself reads; or why there is none.
  Result<double> rf_reading(const std::string& track) const;

  int fs() const { return file_ ? file_->info.fs : capture_.fs(); }
  int fft_len() const { return fft_len_; }
  std::optional<double> capture_time() const {
    return file_ ? std::optional<double>(static_cast<double>(fft_len_) / file_->info.fs)
                 : capture_.capture_time();
  }
  SpectrumAccumulator& accumulator() { return accumulator_; }
  bool has_stream() const { return capture_.has_stream(); }
  const Trace& current_trace() const { return view_->current_trace(); }
  const std::optional<Trace>& snapshot() const { return view_->reference(); }
  QCustomPlot* plot() const { return view_->plot(); }
  SpectrumView& view() const { return *view_; }
  PlotMenu* plot_menu() const { return plot_menu_; }
  TracksPanel* tracks() const { return tracks_; }
  // What the status line lists after the last refresh.
  const std::vector<Peak>& listed_peaks() const { return view_->listed().peaks; }
  TrackMenu* track_menu() const { return track_menu_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void apply_y_fields();
  // Nothing of an earlier stream stays on show: trace, labels, the status
  // line (which says `status` instead) and the delta line's live peaks.
  void clear_live(const QString& status);
  void show_clock_state();
  void fit_to_screen();
  // In the order their settings are read and written.
  std::array<ControlPanel*, 5> panels() const;
  RunSettings run_settings(int fs, int fft_len) const;
  void load_waterfall_settings();
  void save_waterfall_settings();
  void ask_recording();
  // Plays the open file anew from its first sample; `reader` when it is open already.
  void restart_file(std::unique_ptr<SoundFileReader> reader = nullptr);
  // The file's name, position and end beside the readout, and its progress.
  void show_file_state();
  MeasurementRun::FileTimes file_times() const;
  void start_recording();
  void stop_recording();

  struct OpenFile {
    QString path;
    SoundFileInfo info;
    QString state;  // what file_label last showed
  };

  QSettings settings;
  std::shared_ptr<AudioBackend> backend_;
  // Before the accumulator: it is the accumulator's tap for as long as that lives.
  Recorder recorder_;
  int record_takes_ = 0;  // recordings of the current run
  SpectrumAccumulator accumulator_;
  CaptureControl capture_;
  FilePlayer player_{accumulator_};
  std::optional<OpenFile> file_;
  int fft_len_ = 262144;
  RestartCoalescer fft_restarts_{std::chrono::milliseconds(150)};
  QTimer* fft_restart_timer_ = nullptr;
  bool no_data_shown_ = false;
  std::unique_ptr<SpectrumView> view_;
  PlotMenu* plot_menu_ = nullptr;
  // What the status line's tooltip was last written for.
  ListedPeaks tooltip_listed_;
  std::unique_ptr<MeasurementRun> run_;
  TracksPanel* tracks_ = nullptr;
  TrackMenu* track_menu_ = nullptr;
  std::uint64_t tracked_serial_ = 0;  // of the mean the tracks read last
  // The bins the frames keep complex values around, as last asked, and the
  // next ask with the peaks it is made from.
  std::vector<std::uint32_t> watch_, watch_next_;
  std::vector<Peak> watch_peaks_;
  // The plot above the waterfall; the heights they share while both are shown.
  QSplitter* plot_splitter_ = nullptr;
  QList<int> waterfall_sizes_;

  // The panels own the controls. The operations above read and write these of
  // them, named as their objectName; the panels' signals drive the rest.
  InputPanel* input_ = nullptr;
  WindowPanel* window_ = nullptr;
  DisplayPanel* display_ = nullptr;
  ActionsPanel* actions_ = nullptr;
  RigPanel* rig_ = nullptr;
  CalPointsDialog* cal_points_ = nullptr;
  std::vector<std::pair<double, QColor>> track_marks_;  // the tracks for the waterfall
  std::vector<std::string> track_names_;                // and for Calibration points
  QComboBox* device_box = nullptr;
  QLabel* res_label = nullptr;
  QSlider* fft_slider = nullptr;
  QProgressBar* prog_bar = nullptr;
  QFrame* file_frame = nullptr;
  QLabel* file_label = nullptr;
  QComboBox* channel_box = nullptr;
  QComboBox* speed_box = nullptr;
  QCheckBox* record_cb = nullptr;
  QLineEdit* center_input = nullptr;
  QLineEdit* span_input = nullptr;
  QCheckBox* rf_check = nullptr;
  QFrame* cal_frame = nullptr;
  QLineEdit* nrf_input = nullptr;
  QLineEdit* drf_input = nullptr;
  QLineEdit* crf_input = nullptr;
  QComboBox* mode_box = nullptr;
  QLineEdit* ppm_input = nullptr;
  QLineEdit* offset_input = nullptr;
  QLineEdit* y_min_input = nullptr;
  QLineEdit* y_max_input = nullptr;
  QCheckBox* auto_y_cb = nullptr;
  QCheckBox* vert_labels_cb = nullptr;
  QCheckBox* exact_cb = nullptr;
  QSlider* num_peaks_slider = nullptr;
  QSlider* avg_slider = nullptr;
  QLabel* active_avg_label = nullptr;
  QCheckBox* waterfall_cb = nullptr;
  QPushButton* log_btn = nullptr;
  QLabel* peak_label = nullptr;
  QLabel* delta_label = nullptr;
  QTimer* timer = nullptr;
  QPointer<QScreen> watched_screen_;
};

}  // namespace quenlit
