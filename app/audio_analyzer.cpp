#include "app/audio_analyzer.h"

#include <qcustomplot.h>

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QCloseEvent>
#include <QComboBox>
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
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "analysis/clock.h"
#include "analysis/text_format.h"
#include "app/about.h"
#include "app/control_help.h"
#include "app/plot_menu.h"
#include "app/settings_table.h"
#include "capture/portaudio_backend.h"
#include "trace/refresh.h"
#include "trace/trace_export.h"

namespace quenlit {

namespace {

std::string text_of(const QLineEdit* field) { return field->text().toStdString(); }

QLabel* add_label(QHBoxLayout* row, const QString& text) {
  auto* label = new QLabel(text);
  row->addWidget(label);
  return label;
}

template <class W>
W* named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

QString initial(const char* control) { return QString::fromLatin1(setting_of(control).initial); }

QLineEdit* add_field(QHBoxLayout* row, const char* name, const QString& text, int width) {
  auto* field = named(new QLineEdit(text), name);
  field->setFixedWidth(width);
  row->addWidget(field);
  return field;
}

QLineEdit* add_field(QHBoxLayout* row, const char* name, int width) {
  return add_field(row, name, initial(name), width);
}

QSlider* add_slider(QHBoxLayout* row, const char* name, int width) {
  const SettingSpec& entry = setting_of(name);
  auto* slider = named(new QSlider(Qt::Horizontal), name);
  slider->setRange(entry.lo, entry.hi);
  slider->setValue(QString::fromLatin1(entry.initial).toInt());
  slider->setFixedWidth(width);
  row->addWidget(slider);
  return slider;
}

QCheckBox* add_check(QHBoxLayout* row, const char* name, const QString& text) {
  auto* check = named(new QCheckBox(text), name);
  check->setChecked(QString::fromLatin1(setting_of(name).initial) == QLatin1String("true"));
  row->addWidget(check);
  return check;
}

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

QPushButton* add_button(QHBoxLayout* row, const char* name, const QString& text, int width) {
  auto* button = named(new QPushButton(text), name);
  button->setFixedWidth(width);
  row->addWidget(button);
  return button;
}

}  // namespace

AudioAnalyzer::AudioAnalyzer() : AudioAnalyzer(std::make_shared<PortAudioBackend>()) {}

AudioAnalyzer::AudioAnalyzer(std::shared_ptr<AudioBackend> backend)
    : QMainWindow(),
      settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quenlit"), QString()),
      backend_(std::move(backend)),
      capture_(*backend_, accumulator_) {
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
  stop_stream();
}

void AudioAnalyzer::init_ui() {
  auto* central = new QWidget(this);
  auto* root = new QVBoxLayout(central);
  root->setSpacing(4);
  setCentralWidget(central);

  auto* row1 = new QHBoxLayout();
  add_label(row1, QStringLiteral("Device:"));
  device_box = named(new QComboBox(), "device_box");
  device_box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  device_box->setMaximumWidth(300);
  row1->addWidget(device_box);
  res_label = named(add_label(row1, QStringLiteral("FFT: 262,144")), "res_label");
  reserve_readout_width(res_label);
  fft_slider = add_slider(row1, "fft_slider", 500);
  prog_bar = named(new QProgressBar(), "prog_bar");
  prog_bar->setRange(0, 100);
  prog_bar->setFixedWidth(100);
  row1->addWidget(prog_bar);
  row1->addStretch();

  auto* row2 = new QHBoxLayout();
  add_label(row2, QStringLiteral("Center (Hz):"));
  center_input = add_field(row2, "center_input", 60);
  add_label(row2, QStringLiteral("+/-:"));
  span_input = add_field(row2, "span_input", 60);
  row2->addSpacing(20);
  rf_check = add_check(row2, "rf_check", QStringLiteral("RF Calibration"));
  cal_frame = named(new QFrame(), "cal_frame");
  auto* cal = new QHBoxLayout(cal_frame);
  cal->setContentsMargins(0, 0, 0, 0);
  add_label(cal, QStringLiteral("Nominal (kHz):"));
  nrf_input = add_field(cal, "nrf_input", 60);
  add_label(cal, QStringLiteral("Deviated (kHz):"));
  drf_input = add_field(cal, "drf_input", 60);
  add_label(cal, QStringLiteral("Current (kHz):"));
  crf_input = add_field(cal, "crf_input", 60);
  mode_box = named(new QComboBox(), "mode_box");
  mode_box->addItems({QStringLiteral("LSB"), QStringLiteral("USB")});
  mode_box->setCurrentText(initial("mode_box"));
  cal->addWidget(mode_box);
  cal_frame->hide();
  row2->addWidget(cal_frame);
  row2->addSpacing(20);
  add_label(row2, QStringLiteral("Clock (ppm):"));
  ppm_input = add_field(row2, "ppm_input", 60);
  cal_btn = add_button(row2, "cal_btn", QStringLiteral("Calibrate"), 70);
  row2->addStretch();

  auto* row3 = new QHBoxLayout();
  add_label(row3, QStringLiteral("Y:"));
  y_min_input = add_field(row3, "y_min_input", QStringLiteral("-120"), 45);
  y_max_input = add_field(row3, "y_max_input", QStringLiteral("0"), 45);
  auto_y_cb = add_check(row3, "auto_y_cb", QStringLiteral("Auto"));
  row3->addSpacing(10);
  vert_labels_cb = add_check(row3, "vert_labels_cb", QStringLiteral("Vertical Labels"));
  row3->addSpacing(10);
  exact_cb = add_check(row3, "exact_cb", QStringLiteral("Exact"));
  exact_cb->setToolTip(QStringLiteral(
      "Place each peak from the Hann window's own shape instead of a parabola, and give its "
      "level as if it sat on a bin centre. The delta line then pairs each peak only with one "
      "of the frozen trace's own listed peaks within 2 bins."));
  row3->addSpacing(10);
  add_label(row3, QStringLiteral("Peaks:"));
  num_peaks_slider = add_slider(row3, "num_peaks_slider", 100);
  peak_val_label = named(add_label(row3, QString::number(num_peaks_slider->value())),
                         "peak_val_label");
  row3->addSpacing(10);
  add_label(row3, QStringLiteral("Avg:"));
  avg_slider = add_slider(row3, "avg_slider", 100);
  avg_val_label = named(add_label(row3, QString::number(avg_slider->value())), "avg_val_label");
  active_avg_label = named(add_label(row3, QStringLiteral("(Buf: 0)")), "active_avg_label");
  row3->addSpacing(20);
  freeze_btn = add_button(row3, "freeze_btn", QStringLiteral("Freeze"), 60);
  clear_btn = add_button(row3, "clear_btn", QStringLiteral("Clear"), 50);
  log_btn = add_button(row3, "log_btn", QStringLiteral("Log"), 50);
  log_btn->setCheckable(true);
  about_btn = add_button(row3, "about_btn", QStringLiteral("About"), 50);
  row3->addStretch();

  root->addLayout(row1);
  root->addLayout(row2);
  root->addLayout(row3);

  view_ = std::make_unique<SpectrumView>(
      central, [this](std::shared_ptr<const void> garbage) { accumulator_.dispose(std::move(garbage)); });
  root->addWidget(view_->plot(), 1);
  run_ = std::make_unique<MeasurementRun>(central);
  root->addWidget(run_->plot());
  accumulator_.set_publish_listener(
      [view = view_.get()](const std::shared_ptr<const DisplaySpectrum>& s) { view->prepare(s); });
  plot_menu_ = new PlotMenu(this, *view_,
                            {[this] { take_snapshot(); }, [this] { clear_snapshot(); },
                             [this] { reset_y(); }});

  peak_label = named(new QLabel(QStringLiteral("Analyzing...")), "peak_label");
  peak_label->setStyleSheet(QStringLiteral(
      "font-family:Consolas; color:#00FF00; background:#000; padding:5px; font-size:12px;"));
  root->addWidget(peak_label);
  delta_label = named(new QLabel(QStringLiteral("Delta: No Freeze Data")), "delta_label");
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

  apply_control_help(*this);

  connect(device_box, &QComboBox::currentIndexChanged, this, &AudioAnalyzer::restart_stream);
  connect(fft_slider, &QSlider::valueChanged, this, &AudioAnalyzer::on_fft_change);
  connect(rf_check, &QCheckBox::toggled, this, &AudioAnalyzer::toggle_rf_cal);
  connect(freeze_btn, &QPushButton::clicked, this, &AudioAnalyzer::take_snapshot);
  connect(clear_btn, &QPushButton::clicked, this, &AudioAnalyzer::clear_snapshot);
  connect(log_btn, &QPushButton::toggled, this, &AudioAnalyzer::toggle_log);
  connect(about_btn, &QPushButton::clicked, this, &AudioAnalyzer::show_about);
  connect(cal_btn, &QPushButton::clicked, this, &AudioAnalyzer::calibrate_clock);
  // Also runs when the stored value is restored.
  connect(ppm_input, &QLineEdit::textChanged, this, &AudioAnalyzer::show_clock_state);
  show_clock_state();
  connect(num_peaks_slider, &QSlider::valueChanged, peak_val_label,
          [this](int v) { peak_val_label->setText(QString::number(v)); });
  // The capture thread reads the "Avg:" value through this copy, never the widget.
  accumulator_.set_average_count(avg_slider->value());
  connect(avg_slider, &QSlider::valueChanged, this, [this](int v) {
    avg_val_label->setText(QString::number(v));
    accumulator_.set_average_count(v);
  });
  connect(y_min_input, &QLineEdit::textChanged, this, &AudioAnalyzer::apply_y_fields);
  connect(y_max_input, &QLineEdit::textChanged, this, &AudioAnalyzer::apply_y_fields);
  connect(auto_y_cb, &QCheckBox::toggled, this, [this](bool on) {
    if (!on) apply_y_fields();
  });
}

void AudioAnalyzer::load_config() {
  load_settings(settings, *this);
  toggle_rf_cal(rf_check->isChecked());
  apply_y_fields();
}

void AudioAnalyzer::save_config() { save_settings(settings, *this); }

void AudioAnalyzer::refresh_devices() {
  const QSignalBlocker block(device_box);
  device_box->clear();
  for (const DeviceInfo& d : input_device_entries(backend_->devices())) {
    device_box->addItem(QString::fromStdString(d.name), d.index);
  }
}

void AudioAnalyzer::restart_stream() {
  std::optional<int> device;
  if (device_box->currentIndex() >= 0) device = device_box->currentData().toInt();
  const CaptureControl::Outcome outcome = capture_.restart(device, fft_len_);
  if (outcome.readout) res_label->setText(QString::fromStdString(*outcome.readout));
  if (outcome.error) {
    peak_label->setText(QStringLiteral("Stream Error: ") + QString::fromStdString(*outcome.error));
  }
}

void AudioAnalyzer::on_fft_change() {
  fft_len_ = 1 << fft_slider->value();
  restart_stream();
}

void AudioAnalyzer::stop_stream() { capture_.close_stream(); }

RfMapping AudioAnalyzer::get_rf_axis_khz() const {
  const std::string nrf = text_of(nrf_input), drf = text_of(drf_input), crf = text_of(crf_input),
                    center = text_of(center_input), mode = mode_box->currentText().toStdString();
  return rf_mapping(RfFields{nrf, drf, crf, center, mode});
}

void AudioAnalyzer::update_ui() {
  // Out of memory, the buffer keeps what it holds and says so.
  active_avg_label->setText(accumulator_.memory_full()
                                ? QStringLiteral("(Buf: %1, memory full)").arg(accumulator_.buffered())
                                : QStringLiteral("(Buf: %1)").arg(accumulator_.buffered()));
  prog_bar->setValue(
      progress_percent(capture_.capture_time(), accumulator_.samples_collected(), fft_len_));

  ViewInputs in;
  in.spectrum = accumulator_.latest();
  if (!in.spectrum) return;
  in.rf_mode = rf_check->isChecked();
  if (in.rf_mode) in.map = get_rf_axis_khz();
  in.window =
      visible_window(in.rf_mode, text_of(center_input), text_of(span_input), text_of(crf_input));
  in.peak_count = num_peaks_slider->value();
  in.vertical_labels = vert_labels_cb->isChecked();
  in.auto_y = auto_y_cb->isChecked();
  in.exact = exact_cb->isChecked();
  in.current_khz = text_of(crf_input);
  in.clock = clock_factor(read_clock_ppm(text_of(ppm_input)).ppm);

  const ViewTexts out = view_->draw(in);
  peak_label->setText(QString::fromStdString(out.status));
  // Each listed peak's level, which the line leaves out: a peak far below
  // anything real shows as such.
  // Formatted only when they change: most ticks bring nothing new.
  const ListedPeaks& listed = out.listed;
  if (listed != tooltip_listed_) {
    const std::string levels = peaks_level_lines(listed.texts, listed.peaks, listed.rf_mode);
    peak_label->setToolTip(levels.empty() ? control_tip("peak_label")
                                          : control_tip("peak_label") + QStringLiteral("\n\n") +
                                                QString::fromStdString(levels));
    tooltip_listed_ = listed;
  }
  if (out.delta) delta_label->setText(QString::fromStdString(*out.delta));
  if (!run_->check() || (run_->wants(out.serial) &&
                         !run_->record(out, run_settings(in.spectrum->fs, in.spectrum->fft_len)))) {
    log_btn->setChecked(false);  // the run ended on an error, which its line shows
  }
}

void AudioAnalyzer::apply_y_fields() {
  if (auto_y_cb->isChecked()) return;
  view_->apply_y_fields(text_of(y_min_input), text_of(y_max_input));
}

// An ignored value is framed in red, and its tooltip says why.
void AudioAnalyzer::show_clock_state() {
  const ClockPpm clock = read_clock_ppm(text_of(ppm_input));
  ppm_input->setStyleSheet(clock.ignored ? QStringLiteral("QLineEdit { border: 1px solid red; }")
                                         : QString());
  ppm_input->setToolTip(
      clock.ignored ? QString::fromStdString(*clock.ignored)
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
  const Calibration result =
      calibrate_ppm(peak ? std::optional<double>(peak->audio_hz) : std::nullopt, answer);
  if (!result.ppm_text) {
    QMessageBox::warning(this, title, QString::fromStdString(result.error));
    return;
  }
  ppm_input->setText(QString::fromStdString(*result.ppm_text));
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
    run_->stop();
    return;
  }
  if (!run_->start(default_run_folder(), run_settings(fs(), fft_len_), view_->drawn_serial())) {
    const QSignalBlocker block(log_btn);
    log_btn->setChecked(false);
  }
}

RunSettings AudioAnalyzer::run_settings(int fs, int fft_len) const {
  RunSettings s;
  s.program = windowTitle().toStdString();
  s.device = device_box->currentText().toStdString();
  s.fs = fs;
  s.fft_len = fft_len;
  s.avg = avg_slider->value();
  s.estimator = exact_cb->isChecked() ? "exact" : "parabola";
  s.clock_ppm = read_clock_ppm(text_of(ppm_input)).ppm;
  s.rf_mode = rf_check->isChecked();
  if (s.rf_mode) {
    s.sideband = mode_box->currentText().toStdString();
    s.nominal_khz = text_of(nrf_input);
    s.deviated_khz = text_of(drf_input);
    s.current_khz = text_of(crf_input);
    s.center_hz = text_of(center_input);
  }
  return s;
}

void AudioAnalyzer::toggle_rf_cal(bool checked) {
  cal_frame->setVisible(checked);
  view_->set_x_title(checked);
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

void AudioAnalyzer::closeEvent(QCloseEvent* event) {
  save_config();
  QMainWindow::closeEvent(event);
}

}  // namespace quenlit
