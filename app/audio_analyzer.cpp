#include "app/audio_analyzer.h"

#include <qcustomplot.h>

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <QSlider>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "analysis/clock.h"
#include "analysis/text_format.h"
#include "app/about.h"
#include "app/cal_points_dialog.h"
#include "app/control_panel.h"
#include "app/flow_row.h"
#include "app/plot_menu.h"
#include "app/rig_panel.h"
#include "app/settings_table.h"
#include "app/texts.h"
#include "app/track_menu.h"
#include "capture/portaudio_backend.h"
#include "rig/rigctl.h"
#include "run/tracks_panel.h"
#include "trace/refresh.h"
#include "trace/trace_export.h"

namespace quenlit {

namespace {

std::string text_of(const QLineEdit* field) { return field->text().toStdString(); }

// The readout changes length with the frame length and the rate; its widest
// text is reserved, so that the slider beside it never moves under the mouse.
void reserve_readout_width(QLabel* label) {
  const QString shown = label->text();
  int widest = label->sizeHint().width();
  for (const std::string& text : common_resolution_readouts()) {
    label->setText(QString::fromStdString(text));
    widest = std::max(widest, label->sizeHint().width());
  }
  label->setText(shown);
  label->setMinimumWidth(widest);
}

// Ctrl+C in a status line with a selection copies the selection, not the
// window's "Copy peaks"; a label has no such key of its own.
class CopySelection : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* label = qobject_cast<QLabel*>(watched);
    const bool key = event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress;
    if (!label || !key || !label->hasSelectedText() ||
        !static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
      return false;
    }
    // Accepting the override keeps the shortcut from firing; the press copies.
    event->accept();
    if (event->type() == QEvent::KeyPress) QGuiApplication::clipboard()->setText(label->selectedText());
    return true;
  }
};

// A path as the sound-file code takes it: the file system's bytes, and on
// Windows UTF-8, since its 8-bit encoding (the ANSI code page) misses most names.
std::string sound_file_path(const QString& path) {
#ifdef _WIN32
  return path.toStdString();
#else
  return QFile::encodeName(path).toStdString();
#endif
}

}  // namespace

AudioAnalyzer::AudioAnalyzer() : AudioAnalyzer(std::make_shared<PortAudioBackend>()) {}

AudioAnalyzer::AudioAnalyzer(std::shared_ptr<AudioBackend> backend)
    : QMainWindow(),
      settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quenlit"), QString()),
      backend_(std::move(backend)),
      capture_(*backend_, accumulator_) {
  accumulator_.set_block_tap(&recorder_);
  setWindowTitle(QStringLiteral("Quenlit 1.0"));
  fit_to_screen();
  resize(minimumSize());
  init_ui();
  load_config();
  refresh_devices();
  QTimer::singleShot(500, this, &AudioAnalyzer::restart_stream);
  timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, &AudioAnalyzer::update_ui);
  timer->start(50);
}

AudioAnalyzer::~AudioAnalyzer() {
  // The worker must stop calling into the view before the view goes.
  accumulator_.set_publish_listener(nullptr);
  player_.stop();
  stop_stream();
  (void)recorder_.stop();
  // The track menu filters the plot's events and reads the view: it goes
  // before the view, since the plot (a child widget) outlives the view and
  // still has events to deliver while the window closes.
  delete track_menu_;
  track_menu_ = nullptr;
}

void AudioAnalyzer::init_ui() {
  auto* central = new QWidget(this);
  auto* root = new QVBoxLayout(central);
  root->setSpacing(4);
  setCentralWidget(central);

  input_ = new InputPanel(central);
  window_ = new WindowPanel(central);
  display_ = new DisplayPanel(central);
  actions_ = new ActionsPanel(central);
  // The display's controls and the actions share the third row.
  auto* row3 = new QWidget(central);
  auto* shared = new FlowRow(row3, root->spacing());
  shared->add(display_);
  shared->add(actions_, 20);
  // The rig and the calibration over several carriers, under the RF fields.
  rig_ = new RigPanel(central, window_->crf_input, window_->mode_box, window_->center_input);
  rig_->hide();
  root->addWidget(input_);
  root->addWidget(window_);
  root->addWidget(rig_);
  root->addWidget(row3);

  // The controls the window's operations read and write.
  device_box = input_->device_box;
  res_label = input_->res_label;
  fft_slider = input_->fft_slider;
  prog_bar = input_->prog_bar;
  file_frame = input_->file_frame;
  file_label = input_->file_label;
  channel_box = input_->channel_box;
  speed_box = input_->speed_box;
  reserve_readout_width(res_label);
  center_input = window_->center_input;
  span_input = window_->span_input;
  rf_check = window_->rf_check;
  cal_frame = window_->cal_frame;
  nrf_input = window_->nrf_input;
  drf_input = window_->drf_input;
  crf_input = window_->crf_input;
  mode_box = window_->mode_box;
  ppm_input = window_->ppm_input;
  offset_input = rig_->offset_input;
  y_min_input = display_->y_min_input;
  y_max_input = display_->y_max_input;
  auto_y_cb = display_->auto_y_cb;
  vert_labels_cb = display_->vert_labels_cb;
  exact_cb = display_->exact_cb;
  num_peaks_slider = display_->num_peaks_slider;
  avg_slider = display_->avg_slider;
  active_avg_label = display_->active_avg_label;
  waterfall_cb = display_->waterfall_cb;
  log_btn = actions_->log_btn;
  record_cb = actions_->record_cb;

  view_ = std::make_unique<SpectrumView>(
      central, [this](std::shared_ptr<const void> garbage) { accumulator_.dispose(std::move(garbage)); });
  // The waterfall shares the plot's height through a splitter; hidden, it
  // takes none of it.
  plot_splitter_ = new QSplitter(Qt::Vertical, central);
  plot_splitter_->setObjectName(QStringLiteral("plot_splitter"));
  plot_splitter_->setChildrenCollapsible(false);
  plot_splitter_->addWidget(view_->plot());
  plot_splitter_->addWidget(view_->waterfall().plot());
  // A taller or shorter window changes the plot; the waterfall keeps its rows.
  plot_splitter_->setStretchFactor(0, 1);
  plot_splitter_->setStretchFactor(1, 0);
  root->addWidget(plot_splitter_, 1);
  tracks_ = new TracksPanel(central, view_->plot(), [](QWidget& table, QWidget& plot) {
    describe(table, control_spec("tracks_table"));
    describe(plot, control_spec("allan_plot"));
  });
  root->addWidget(tracks_->widget());
  run_ = std::make_unique<MeasurementRun>(central);
  root->addWidget(run_->plot());
  accumulator_.set_publish_listener(
      [view = view_.get()](const std::shared_ptr<const DisplaySpectrum>& s) { view->prepare(s); });
  PlotMenu::Hooks hooks;
  hooks.freeze = [this] { take_snapshot(); };
  hooks.clear_reference = [this] { clear_snapshot(); };
  hooks.reset_y = [this] { reset_y(); };
  if (sound_files_supported()) {
    hooks.open_recording = [this] { ask_recording(); };
    hooks.close_recording = [this] { close_recording(); };
  } else {
    record_cb->hide();
  }
  plot_menu_ = new PlotMenu(this, *view_, std::move(hooks));
  track_menu_ = new TrackMenu(*view_, *tracks_, [this] { return exact_cb->isChecked(); });

  peak_label = new QLabel(QStringLiteral("Analyzing..."));
  peak_label->setObjectName(QStringLiteral("peak_label"));
  peak_label->setStyleSheet(QStringLiteral(
      "font-family:Consolas; color:#00FF00; background:#000; padding:5px; font-size:12px;"));
  root->addWidget(peak_label);
  delta_label = new QLabel(QStringLiteral("Delta: No Freeze Data"));
  delta_label->setObjectName(QStringLiteral("delta_label"));
  delta_label->setStyleSheet(QStringLiteral(
      "font-family:Consolas; color:#FF3333; background:#000; padding:5px; border-top: 1px solid "
      "#333;"));
  root->addWidget(delta_label);
  root->addWidget(run_->label());
  // Thirty peaks do not fit on one line: the status lines wrap at their blanks,
  // which never fall inside a number, and take the height from the plot. Their
  // text can be selected and copied.
  auto* copy_selection = new CopySelection(this);
  for (QLabel* line : {peak_label, delta_label, run_->label()}) {
    line->setWordWrap(true);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->installEventFilter(copy_selection);
  }
  describe(*peak_label, control_spec("peak_label"));
  describe(*delta_label, control_spec("delta_label"));
  describe(*view_->plot(), control_spec("plot_widget"));
  describe(*view_->waterfall().plot(), control_spec("waterfall_widget"));
  describe(*run_->label(), control_spec("track_label"));
  describe(*run_->plot(), control_spec("track_plot"));

  // Choosing a device while a file is measured goes back to live capture.
  connect(input_, &InputPanel::deviceChanged, this, [this] {
    if (file_) {
      close_recording();
    } else {
      restart_stream();
    }
  });
  connect(channel_box, &QComboBox::currentIndexChanged, this, [this] {
    if (file_) restart_file();
  });
  connect(speed_box, &QComboBox::currentIndexChanged, this, [this](int index) {
    player_.set_speed(index == 1 ? FilePlayer::Speed::kRealTime : FilePlayer::Speed::kFast);
  });
  connect(record_cb, &QCheckBox::toggled, this, [this](bool on) {
    if (!run_->active()) return;
    if (on) {
      start_recording();
    } else {
      stop_recording();
    }
  });
  connect(input_, &InputPanel::frameLengthChanged, this, &AudioAnalyzer::on_fft_change);
  fft_restart_timer_ = new QTimer(this);
  fft_restart_timer_->setSingleShot(true);
  connect(fft_restart_timer_, &QTimer::timeout, this, [this] {
    restart_stream();
    fft_restarts_.restarted(std::chrono::steady_clock::now());
  });
  connect(window_, &WindowPanel::rfModeChanged, this, &AudioAnalyzer::toggle_rf_cal);
  connect(actions_, &ActionsPanel::freezeClicked, this, &AudioAnalyzer::take_snapshot);
  connect(actions_, &ActionsPanel::clearClicked, this, &AudioAnalyzer::clear_snapshot);
  connect(actions_, &ActionsPanel::logToggled, this, &AudioAnalyzer::toggle_log);
  connect(actions_, &ActionsPanel::aboutClicked, this, &AudioAnalyzer::show_about);
  connect(window_, &WindowPanel::calibrateRequested, this, &AudioAnalyzer::calibrate_clock);
  cal_points_ = new CalPointsDialog(
      this, [this](const std::string& track) { return rf_reading(track); },
      [this](const CalFields& f) {
        nrf_input->setText(QString::fromStdString(f.nominal_khz));
        drf_input->setText(QString::fromStdString(f.deviated_khz));
        offset_input->setText(QString::fromStdString(f.offset_hz));
      });
  connect(rig_, &RigPanel::pointsRequested, this, &AudioAnalyzer::show_cal_points);
  // Also runs when the stored value is restored.
  connect(window_, &WindowPanel::clockChanged, this, &AudioAnalyzer::show_clock_state);
  show_clock_state();
  // The capture thread reads the "Avg:" value through this copy, never the widget.
  accumulator_.set_average_count(display_->avg_slider->value());
  connect(display_, &DisplayPanel::averageCountChanged, this,
          [this](int v) { accumulator_.set_average_count(v); });
  connect(display_, &DisplayPanel::yFieldsChanged, this, &AudioAnalyzer::apply_y_fields);
  connect(display_, &DisplayPanel::waterfallToggled, this, &AudioAnalyzer::toggle_waterfall);
  connect(plot_splitter_, &QSplitter::splitterMoved, this, [this] {
    if (waterfall_cb->isChecked()) waterfall_sizes_ = plot_splitter_->sizes();
  });
  connect(display_, &DisplayPanel::autoYChanged, this, [this](bool on) {
    if (!on) apply_y_fields();
  });
}

void AudioAnalyzer::load_config() {
  for (ControlPanel* panel : panels()) panel->load(settings);
  cal_points_->load(settings);
  tracks_->load(settings);
  load_waterfall_settings();
  record_cb->setChecked(sound_files_supported() &&
                        settings.value(QStringLiteral("record_audio")).toString().trimmed().toLower() ==
                            QLatin1String("true"));
  toggle_rf_cal(rf_check->isChecked());
  apply_y_fields();
}

std::optional<QString> AudioAnalyzer::save_config() {
  for (const ControlPanel* panel : panels()) panel->save(settings);
  cal_points_->save(settings);
  tracks_->save(settings);
  save_waterfall_settings();
  // Stored only while on: a settings file stays as it was for those who never record.
  if (record_cb->isChecked()) {
    settings.setValue(QStringLiteral("record_audio"), true);
  } else {
    settings.remove(QStringLiteral("record_audio"));
  }
  return flush_settings(settings);
}

std::array<ControlPanel*, 5> AudioAnalyzer::panels() const {
  return {input_, window_, display_, actions_, rig_};
}

void AudioAnalyzer::refresh_devices() {
  const QSignalBlocker block(device_box);
  device_box->clear();
  for (const DeviceInfo& d : input_device_entries(backend_->devices())) {
    device_box->addItem(QString::fromStdString(d.name), d.index);
  }
}

void AudioAnalyzer::restart_stream() {
  // This restart takes up whatever frame length is still waiting.
  fft_restart_timer_->stop();
  fft_restarts_.cancel();
  if (file_) {
    restart_file();
    return;
  }
  std::optional<int> device;
  if (device_box->currentIndex() >= 0) device = device_box->currentData().toInt();
  clear_live(QStringLiteral("Analyzing..."));
  no_data_shown_ = false;
  const RestartResult outcome = capture_.restart(device, fft_len_);
  if (const auto readout = restart_readout(outcome)) {
    res_label->setText(QString::fromStdString(*readout));
  }
  if (const auto error = restart_error_text(outcome)) {
    peak_label->setText(QStringLiteral("Stream Error: ") + QString::fromStdString(*error));
  }
}

// Every restart of a quick drag would hold the event loop for the whole
// restart (up to a few hundred ms at 2^21): only the first change and the
// last choice restart. Meanwhile nothing of the old length is shown.
void AudioAnalyzer::on_fft_change() {
  fft_len_ = 1 << fft_slider->value();
  if (fft_restarts_.change(std::chrono::steady_clock::now())) {
    restart_stream();
    fft_restarts_.restarted(std::chrono::steady_clock::now());
    return;
  }
  player_.stop();  // the buffers are emptied next, with nothing feeding them
  capture_.hold();
  clear_live(QStringLiteral("Analyzing..."));
  no_data_shown_ = false;  // the next tick says it again if still so
  fft_restart_timer_->start(
      std::chrono::duration_cast<std::chrono::milliseconds>(fft_restarts_.quiet()));
}

void AudioAnalyzer::clear_live(const QString& status) {
  view_->clear_live();
  peak_label->setText(status);
  if (tooltip_listed_ != ListedPeaks{}) {
    peak_label->setToolTip(control_tip("peak_label"));
    tooltip_listed_ = ListedPeaks{};
  }
  if (view_->reference()) delta_label->setText(QStringLiteral("Delta: No peak in view"));
}

void AudioAnalyzer::stop_stream() { capture_.close_stream(); }

RfMapping AudioAnalyzer::get_rf_axis_khz() const {
  const std::string nrf = text_of(nrf_input), drf = text_of(drf_input), crf = text_of(crf_input),
                    center = text_of(center_input), mode = mode_box->currentText().toStdString(),
                    offset = text_of(offset_input);
  return rf_mapping(RfFields{nrf, drf, crf, center, mode, offset});
}

void AudioAnalyzer::show_cal_points() {
  cal_points_->show();
  cal_points_->raise();
  cal_points_->activateWindow();
}

Result<double> AudioAnalyzer::rf_reading(const std::string& track) const {
  using R = Result<double>;
  if (!rf_check->isChecked()) return R::failure("Turn on RF Calibration first: the points are RF readings.");
  if (rig_->in_use() && !rig_->fresh_dial_hz()) {
    return R::failure("The rig's dial is not known now: wait for its answer.");
  }
  double audio_hz = 0.0;  // before the clock correction
  if (track.empty()) {
    const std::optional<MeasuredPeak> peak = view_->strongest_peak();
    if (!peak) return R::failure("No peak in view.");
    audio_hz = peak->audio_hz;
  } else {
    const std::optional<double> read = tracks_->tracks().reading_audio_hz(track);
    if (!read) return R::failure("Track " + track + " did not find its carrier in the last mean.");
    audio_hz = *read;
  }
  // The axis as the receiver reads it: the same fields without the correction.
  const std::string crf = text_of(crf_input), center = text_of(center_input),
                    mode = mode_box->currentText().toStdString();
  const RfMapping map = rf_mapping(RfFields{"1", "1", crf, center, mode});
  if (map.fallback) return R::failure("Current (kHz) and Center (Hz) must be numbers.");
  const double audio = audio_hz * clock_factor(read_clock_ppm(text_of(ppm_input)).value_or(0.0));
  double khz = 0.0;
  apply_rf_mapping(map, &audio, 1, &khz);
  return khz * 1000.0;
}

void AudioAnalyzer::update_ui() {
  // A stream that delivers nothing says so instead of showing what it did
  // not compute; its trace comes back with its next mean.
  const bool silent = !file_ && capture_.silent(std::chrono::steady_clock::now());
  if (silent != no_data_shown_) {
    no_data_shown_ = silent;
    clear_live(silent ? QStringLiteral("Stream Error: ") + kNoData
                      : QStringLiteral("Analyzing..."));
  }
  // Out of memory, the buffer keeps what it holds and says so.
  active_avg_label->setText(accumulator_.memory_full()
                                ? QStringLiteral("(Buf: %1, memory full)").arg(accumulator_.buffered())
                                : QStringLiteral("(Buf: %1)").arg(accumulator_.buffered()));
  if (file_) {
    show_file_state();
  } else {
    prog_bar->setValue(silent ? 0
                              : progress_percent(capture_.capture_time(),
                                                 accumulator_.samples_collected(), fft_len_));
  }
  if (const Status<> state = recorder_.check(); !state) run_->set_note(state.error());

  ViewInputs in;
  in.spectrum = accumulator_.latest();
  if (!in.spectrum || silent) return;
  in.unit = axis_unit(rf_check->isChecked());
  if (in.unit.is_rf()) in.map = get_rf_axis_khz();
  in.window =
      visible_window(in.unit, text_of(center_input), text_of(span_input), text_of(crf_input));
  in.peak_count = num_peaks_slider->value();
  in.vertical_labels = vert_labels_cb->isChecked();
  in.auto_y = auto_y_cb->isChecked();
  in.exact = exact_cb->isChecked();
  in.current_khz = text_of(crf_input);
  in.clock = clock_factor(read_clock_ppm(text_of(ppm_input)).value_or(0.0));

  const ViewTexts out = view_->draw(in);
  if (!out.drawn) return;  // no memory for it yet
  // Peaks placed with a dial that may no longer be the rig's say so.
  const bool stale = in.unit.is_rf() && rig_->stale_reason();
  peak_label->setText((stale ? QStringLiteral("(stale dial) ") : QString()) +
                      QString::fromStdString(peaks_status_line(out.listed.texts)));
  // Each listed peak's level, which the line leaves out: a peak far below
  // anything real shows as such.
  // Formatted only when they change: most ticks bring nothing new.
  const ListedPeaks& listed = out.listed;
  if (listed != tooltip_listed_) {
    const std::string levels = peaks_level_lines(listed.texts, listed.peaks, listed.unit);
    peak_label->setToolTip(levels.empty() ? control_tip("peak_label")
                                          : control_tip("peak_label") + QStringLiteral("\n\n") +
                                                QString::fromStdString(levels));
    tooltip_listed_ = listed;
  }
  if (out.delta) delta_label->setText(QString::fromStdString(*out.delta));
  // From a file, the newest frame's place in it: no frame of a file is dropped.
  std::optional<double> file_seconds;
  if (file_) {
    file_seconds = static_cast<double>(in.spectrum->frames) * in.spectrum->fft_len / in.spectrum->fs;
  }
  // Each track reads every new mean once, on the axis it was drawn on.
  const TrackSet* tracks = nullptr;
  if (!tracks_->empty()) {
    if (out.serial != tracked_serial_ && view_->axis()) {
      tracked_serial_ = out.serial;
      const AxisChoice& axis = *view_->axis();
      tracks_->update(view_->current_trace(), TrackAxis{axis.unit, axis.map, axis.clock}, in.exact,
                      out.precision, out.serial);
    }
    tracks = &tracks_->tracks();
  }
  // The frames keep the complex bins around the listed and tracked peaks,
  // from which the exact estimator reads a peak in noise better than from
  // the magnitudes.
  watch_next_.clear();
  if (in.exact) {
    const Trace& trace = view_->current_trace();
    watch_peaks_ = out.listed.peaks;
    // A track where it was last read, so that its bins are kept through a fade.
    for (const Track& track : tracks_->tracks().tracks())
      if (track.unit == trace.unit) watch_peaks_.push_back(Peak{track.frequency});
    watch_bins(trace, watch_peaks_, watch_next_);
  }
  if (watch_next_ != watch_) {
    watch_ = watch_next_;
    accumulator_.set_watch(watch_);
  }
  // Into buffers kept between ticks: a tick with tracks allocates nothing here.
  tracks_->marks(track_marks_);
  view_->waterfall().mark_tracks(track_marks_);
  track_names_.clear();
  for (const Track& track : tracks_->tracks().tracks()) track_names_.push_back(track.name);
  cal_points_->set_tracks(track_names_);
  const std::optional<double> dial = in.unit.is_rf() ? rig_->fresh_dial_hz() : std::nullopt;
  if (!run_->check() ||
      (run_->wants(out.serial) &&
       !run_->record(out, run_settings(in.spectrum->fs, in.spectrum->fft_len),
                     dial ? dial_cell(*dial) : std::string(), tracks, file_seconds))) {
    log_btn->setChecked(false);  // the run ended on an error, which its line shows
  }
}

void AudioAnalyzer::apply_y_fields() {
  if (auto_y_cb->isChecked()) return;
  view_->apply_y_fields(text_of(y_min_input), text_of(y_max_input));
}

// An ignored value is framed in red, and its tooltip says why.
void AudioAnalyzer::show_clock_state() {
  const auto clock = read_clock_ppm(text_of(ppm_input));
  ppm_input->setStyleSheet(!clock ? QStringLiteral("QLineEdit { border: 1px solid red; }")
                                  : QString());
  ppm_input->setToolTip(
      !clock ? QString::fromStdString(clock_ignored_text(clock.error()))
             : QStringLiteral("The sound card's clock error in ppm: every frequency shown "
                              "is the measured one times (1 + ppm/1000000). Calibrate "
                              "finds it from a tone of known frequency."));
}

void AudioAnalyzer::calibrate_clock() {
  const QString title = QStringLiteral("Calibrate");
  const std::optional<MeasuredPeak> peak = view_->strongest_peak();
  std::string answer;
  if (peak) {
    bool ok = false;
    const QString text = QInputDialog::getText(
        this, title, QStringLiteral("True frequency (Hz) of the strongest peak in view:"),
        QLineEdit::Normal, QString::fromStdString(peak->text), &ok);
    if (!ok) return;
    answer = text.toStdString();
  }
  const auto result =
      calibrate_ppm(peak ? std::optional<double>(peak->audio_hz) : std::nullopt, answer);
  if (!result) {
    QMessageBox::warning(this, title,
                         QString::fromStdString(calibration_error_text(result.error())));
    return;
  }
  ppm_input->setText(QString::fromStdString(*result));
}

void AudioAnalyzer::reset_y() {
  if (auto_y_cb->isChecked()) {
    update_ui();
  } else {
    view_->apply_y_fields(text_of(y_min_input), text_of(y_max_input));
  }
}

void AudioAnalyzer::take_snapshot() { view_->freeze(); }

void AudioAnalyzer::clear_snapshot() {
  view_->clear_reference();
  delta_label->setText(QStringLiteral("Delta: No Freeze Data"));
}

void AudioAnalyzer::toggle_log(bool on) {
  if (!on) {
    stop_recording();
    run_->stop();
    return;
  }
  std::optional<MeasurementRun::FileTimes> times;
  if (file_) times = file_times();
  if (!run_->start(default_run_folder(), run_settings(fs(), fft_len_), view_->drawn_serial(),
                   times)) {
    const QSignalBlocker block(log_btn);
    log_btn->setChecked(false);
    return;
  }
  record_takes_ = 0;
  if (record_cb->isChecked()) start_recording();
}

// Beside the run's CSV file, with its base name; a second recording of the
// same run gets "-2", and so on. A file measured is not recorded again.
void AudioAnalyzer::start_recording() {
  if (file_ || recorder_.active() || !sound_files_supported()) return;
  QString base = QDir::toNativeSeparators(run_->file_path());
  if (base.endsWith(QStringLiteral(".csv"))) base.chop(4);
  if (++record_takes_ > 1) base += QStringLiteral("-%1").arg(record_takes_);
  const QString start = run_->start_time().toUTC().toString(Qt::ISODateWithMs);
  if (const Status<> started = recorder_.start(sound_file_path(base), fs(), start.toStdString(),
                                               windowTitle().toStdString());
      !started) {
    run_->set_note(started.error());
  }
}

// The recording's start from its metadata, else from when it was last
// written less its length; elapsed_s is then the place in the file.
MeasurementRun::FileTimes AudioAnalyzer::file_times() const {
  const QString name = QFileInfo(file_->path).fileName();
  const SoundFileInfo& info = file_->info;
  QDateTime start = QDateTime::fromString(QString::fromStdString(info.start_utc), Qt::ISODateWithMs);
  if (!start.isValid()) start = QDateTime::fromString(QString::fromStdString(info.start_utc), Qt::ISODate);
  if (start.isValid()) {
    return {start.toUTC(), "from the recording " + name.toStdString() +
                               ": start from its metadata, elapsed_s its place in the file"};
  }
  QDateTime end = QFileInfo(file_->path).lastModified().toUTC();
  const qint64 length_ms = info.frames > 0 ? info.frames * 1000 / info.fs : 0;
  return {end.addMSecs(-length_ms),
          "from the recording " + name.toStdString() +
              ": start from its modification time less its length, elapsed_s its place in the file"};
}

void AudioAnalyzer::stop_recording() {
  if (const Status<> stopped = recorder_.stop(); !stopped) run_->set_note(stopped.error());
}

void AudioAnalyzer::ask_recording() {
  const QString runs = default_run_folder();
  const QString folder = !runs.isEmpty() && QDir(runs).exists() ? runs : PlotMenu::start_folder();
  const QString path = QFileDialog::getOpenFileName(
      this, QStringLiteral("Open recording"), folder,
      QStringLiteral("Sound files (*.flac *.wav *.aif *.aiff *.au *.caf *.w64 *.rf64 *.ogg *.oga "
                     "*.opus *.mp3);;All files (*)"));
  if (!path.isEmpty()) open_recording(path);
}

bool AudioAnalyzer::open_recording(const QString& path) {
  auto reader = SoundFileReader::open(sound_file_path(path));
  QString why;
  if (!reader) {
    why = QString::fromStdString(reader.error());
  } else if (const std::int64_t frames = (*reader)->info().frames; frames >= 0 && frames < fft_len_) {
    why = QStringLiteral("it holds %1 samples, fewer than one frame of %2")
              .arg(frames)
              .arg(fft_len_);
  }
  if (!why.isEmpty()) {
    QMessageBox::warning(this, QStringLiteral("Open recording"),
                         QStringLiteral("Could not open %1: %2").arg(QDir::toNativeSeparators(path), why));
    return false;
  }
  // The live recording, if any, ends with the live capture.
  stop_recording();
  player_.stop();
  capture_.close_stream();
  const SoundFileInfo info = (*reader)->info();
  file_ = OpenFile{path, info, QString()};
  {
    const QSignalBlocker block(channel_box);
    channel_box->clear();
    for (int c = 1; c <= info.channels; ++c) channel_box->addItem(QString::number(c));
    channel_box->setCurrentIndex(0);
    channel_box->setEnabled(info.channels > 1);
  }
  file_frame->show();
  if (QAction* close = plot_menu_->close_recording_action()) close->setEnabled(true);
  restart_file(std::move(reader).value());
  return true;
}

void AudioAnalyzer::close_recording() {
  if (!file_) return;
  player_.stop();
  file_.reset();
  file_frame->hide();
  if (QAction* close = plot_menu_->close_recording_action()) close->setEnabled(false);
  restart_stream();
}

void AudioAnalyzer::restart_file(std::unique_ptr<SoundFileReader> reader) {
  player_.stop();
  clear_live(QStringLiteral("Analyzing..."));
  no_data_shown_ = false;
  const QString name = QFileInfo(file_->path).fileName();
  file_->state.clear();
  if (!reader) {
    auto opened = SoundFileReader::open(sound_file_path(file_->path));
    if (!opened) {
      accumulator_.clear();
      file_->state = name + QStringLiteral(": ") + QString::fromStdString(opened.error());
      file_label->setText(file_->state);
      return;
    }
    reader = std::move(opened).value();
  }
  file_->info = reader->info();
  const SoundFileInfo& info = file_->info;
  res_label->setText(QString::fromStdString(resolution_readout(fft_len_, info.fs)));
  if (info.frames >= 0 && info.frames < fft_len_) {
    accumulator_.clear();
    file_->state = name + QStringLiteral(": shorter than one frame");
    file_label->setText(file_->state);
    return;
  }
  try {
    accumulator_.prepare(fft_len_, info.fs);
  } catch (const std::bad_alloc&) {
    peak_label->setText(QStringLiteral("Stream Error: Insufficient memory"));
    return;
  }
  const int channel = std::clamp(channel_box->currentIndex(), 0, info.channels - 1);
  player_.start(std::move(reader), channel,
                speed_box->currentIndex() == 1 ? FilePlayer::Speed::kRealTime
                                               : FilePlayer::Speed::kFast);
  show_file_state();
}

void AudioAnalyzer::show_file_state() {
  if (!player_.running() && !player_.ended()) {
    prog_bar->setValue(0);
    return;  // the file could not be played: file_label says why
  }
  const SoundFileInfo& info = file_->info;
  const std::int64_t at = player_.position();
  const auto seconds = [&](std::int64_t samples) {
    return QString::number(static_cast<double>(samples) / info.fs, 'f', 1);
  };
  QString text = QFileInfo(file_->path).fileName() + QStringLiteral("  ") + seconds(at);
  if (info.frames >= 0) text += QStringLiteral(" / ") + seconds(info.frames);
  text += QStringLiteral(" s");
  int percent = 0;
  if (info.frames > 0) percent = static_cast<int>(std::min<std::int64_t>(100, at * 100 / info.frames));
  if (player_.ended()) {
    percent = 100;
    if (const auto error = player_.error()) {
      text += QStringLiteral("  ended early at %1 s: %2").arg(seconds(at), QString::fromStdString(*error));
    } else if (at < fft_len_) {
      text += QStringLiteral("  shorter than one frame");
    } else {
      text += QStringLiteral("  End of recording");
    }
  }
  prog_bar->setValue(percent);
  if (text != file_->state) {
    file_->state = text;
    file_label->setText(text);
  }
}

// In a group of their own: the general keys stay those of earlier versions.
void AudioAnalyzer::load_waterfall_settings() {
  const auto height = [this](const char* key) {
    bool ok = false;
    const int v = settings.value(QString::fromLatin1(key)).toString().trimmed().toInt(&ok);
    return ok && v > 0 ? v : 0;
  };
  const int plot_height = height("waterfall/plot_height");
  const int waterfall_height = height("waterfall/waterfall_height");
  if (plot_height > 0 && waterfall_height > 0) waterfall_sizes_ = {plot_height, waterfall_height};
  waterfall_cb->setChecked(
      settings.value(QStringLiteral("waterfall/shown"), false).toString().toLower() ==
      QLatin1String("true"));
}

void AudioAnalyzer::save_waterfall_settings() {
  settings.setValue(QStringLiteral("waterfall/shown"), waterfall_cb->isChecked());
  if (waterfall_cb->isChecked()) waterfall_sizes_ = plot_splitter_->sizes();
  if (waterfall_sizes_.size() == 2 && waterfall_sizes_[0] > 0 && waterfall_sizes_[1] > 0) {
    settings.setValue(QStringLiteral("waterfall/plot_height"), waterfall_sizes_[0]);
    settings.setValue(QStringLiteral("waterfall/waterfall_height"), waterfall_sizes_[1]);
  }
}

void AudioAnalyzer::toggle_waterfall(bool on) {
  QWidget* waterfall = view_->waterfall().plot();
  if (!on && waterfall->isVisible()) waterfall_sizes_ = plot_splitter_->sizes();
  view_->show_waterfall(on);
  if (!on) return;
  // A third of the height the first time.
  const int total = std::max(plot_splitter_->height(), 3);
  const bool stored = waterfall_sizes_.size() == 2 && waterfall_sizes_[0] > 0 && waterfall_sizes_[1] > 0;
  plot_splitter_->setSizes(stored ? waterfall_sizes_ : QList<int>{total - total / 3, total / 3});
}

RunSettings AudioAnalyzer::run_settings(int fs, int fft_len) const {
  RunSettings s;
  s.program = windowTitle().toStdString();
  s.device = file_ ? "file " + QFileInfo(file_->path).fileName().toStdString()
                  : device_box->currentText().toStdString();
  s.fs = fs;
  s.fft_len = fft_len;
  s.avg = avg_slider->value();
  s.estimator = exact_cb->isChecked() ? "exact" : "parabola";
  s.clock_ppm = read_clock_ppm(text_of(ppm_input)).value_or(0.0);
  s.unit = axis_unit(rf_check->isChecked());
  if (s.unit.is_rf()) {
    s.sideband = mode_box->currentText().toStdString();
    s.nominal_khz = text_of(nrf_input);
    s.deviated_khz = text_of(drf_input);
    s.current_khz = text_of(crf_input);
    s.center_hz = text_of(center_input);
    s.offset_hz = text_of(offset_input);
    s.rig = rig_->endpoint_text();
  }
  return s;
}

void AudioAnalyzer::toggle_rf_cal(bool checked) {
  cal_frame->setVisible(checked);
  rig_->setVisible(checked);
  rig_->set_rf_mode(checked);
  view_->set_x_title(axis_unit(checked));
}

void AudioAnalyzer::show_about() {
  QMessageBox::about(this, QStringLiteral("About"), about_text());
}

// 1200x850 where the screen has room for it, and never a minimum larger than
// the screen's usable area (a 1366x768 laptop, 1920x1080 at 125 %): the status
// lines, the program's main output, must stay on the screen; the plot shrinks.
void AudioAnalyzer::fit_to_screen() {
  const QScreen* s = screen();
  if (!s) return;
  QSize room = s->availableGeometry().size();
  if (const QWindow* w = windowHandle()) {
    const QMargins frame = w->frameMargins();
    room -= QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
  }
  setMinimumSize(QSize(1200, 850).boundedTo(room));
  if (size().width() > room.width() || size().height() > room.height()) {
    resize(size().boundedTo(room));
  }
}

void AudioAnalyzer::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The frame is known now, and the window may go to another screen later.
  if (QWindow* w = windowHandle(); w && !watched_screen_) {
    connect(w, &QWindow::screenChanged, this, [this](QScreen* s) {
      if (watched_screen_) disconnect(watched_screen_, nullptr, this, nullptr);
      watched_screen_ = s;
      if (s) connect(s, &QScreen::availableGeometryChanged, this, &AudioAnalyzer::fit_to_screen);
      fit_to_screen();
    });
    watched_screen_ = w->screen();
    if (watched_screen_) {
      connect(watched_screen_, &QScreen::availableGeometryChanged, this,
              &AudioAnalyzer::fit_to_screen);
    }
  }
  fit_to_screen();
}

// Settings that cannot be saved are said so once, while the user is still
// there to read it; the window closes all the same.
void AudioAnalyzer::closeEvent(QCloseEvent* event) {
  if (const std::optional<QString> problem = save_config()) {
    const QString text = QStringLiteral("Could not save the settings to %1").arg(*problem);
    qWarning("%s", qPrintable(text));
    QMessageBox::warning(this, QStringLiteral("Settings"), text);
  }
  QMainWindow::closeEvent(event);
}

}  // namespace quenlit
