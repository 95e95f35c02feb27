#include "app/audio_analyzer.h"

#include <qcustomplot.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "analysis/number.h"
#include "capture/portaudio_backend.h"

using namespace quenlit;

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

QLineEdit* add_field(QHBoxLayout* row, const char* name, const QString& text, int width) {
  auto* field = named(new QLineEdit(text), name);
  field->setFixedWidth(width);
  row->addWidget(field);
  return field;
}

QSlider* add_slider(QHBoxLayout* row, const char* name, int lo, int hi, int value, int width) {
  auto* slider = named(new QSlider(Qt::Horizontal), name);
  slider->setRange(lo, hi);
  slider->setValue(value);
  slider->setFixedWidth(width);
  row->addWidget(slider);
  return slider;
}

QPushButton* add_button(QHBoxLayout* row, const char* name, const QString& text, int width) {
  auto* button = named(new QPushButton(text), name);
  button->setFixedWidth(width);
  row->addWidget(button);
  return button;
}

// Text settings written by hand may hold commas, which the INI reader turns into a list.
QString setting_text(const QSettings& s, const char* key, const char* fallback) {
  const QVariant v = s.value(QString::fromLatin1(key), QString::fromLatin1(fallback));
  if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(QLatin1Char(','));
  return v.toString();
}

bool setting_flag(const QSettings& s, const char* key) {
  return setting_text(s, key, "false").toLower() == QLatin1String("true");
}

// Whole numbers only, held within the control's range; anything else falls
// back to the default.
int setting_int(const QSettings& s, const char* key, int fallback, int lo, int hi) {
  const QString text = setting_text(s, key, "").trimmed();
  static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
  if (!whole.match(text).hasMatch()) return fallback;
  bool ok = false;
  const qlonglong v = text.toLongLong(&ok);
  if (!ok) return text.startsWith(QLatin1Char('-')) ? lo : hi;  // beyond 64 bits
  return static_cast<int>(std::clamp<qlonglong>(v, lo, hi));
}

// The audio-axis points of a mean, built on the capture worker: a new mean
// then reaches the live trace without a million-point copy on the GUI thread.
struct AudioPoints {
  QSharedPointer<QCPGraphDataContainer> data;
};

std::shared_ptr<const void> prepare_audio_points(const DisplaySpectrum& s) {
  QVector<QCPGraphData> points(static_cast<qsizetype>(s.db.size()));
  for (std::size_t k = 0; k < s.db.size(); ++k) {
    // The same expression as bin_frequencies, so both paths plot the same keys.
    points[static_cast<qsizetype>(k)] = {static_cast<double>(k) * s.fs / s.fft_len, s.db[k]};
  }
  auto prepared = std::make_shared<AudioPoints>();
  prepared->data = QSharedPointer<QCPGraphDataContainer>::create();
  prepared->data->set(points, true);
  return prepared;
}

}  // namespace

AudioAnalyzer::AudioAnalyzer() : AudioAnalyzer(std::make_shared<PortAudioBackend>()) {}

AudioAnalyzer::AudioAnalyzer(std::shared_ptr<AudioBackend> backend)
    : QMainWindow(),
      settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quenlit"), QString()),
      backend_(std::move(backend)),
      capture_(*backend_, accumulator_) {
  accumulator_.set_publish_hook(&prepare_audio_points);
  setWindowTitle(QStringLiteral("Quenlit 1.0"));
  setMinimumSize(1200, 850);
  init_ui();
  load_config();
  refresh_devices();
  QTimer::singleShot(500, this, &AudioAnalyzer::restart_stream);
  timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, &AudioAnalyzer::update_ui);
  timer->start(50);
}

AudioAnalyzer::~AudioAnalyzer() { stop_stream(); }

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
  fft_slider = add_slider(row1, "fft_slider", 10, 21, 18, 500);
  prog_bar = named(new QProgressBar(), "prog_bar");
  prog_bar->setRange(0, 100);
  prog_bar->setFixedWidth(100);
  row1->addWidget(prog_bar);
  row1->addStretch();

  auto* row2 = new QHBoxLayout();
  add_label(row2, QStringLiteral("Center (Hz):"));
  center_input = add_field(row2, "center_input", QStringLiteral("500"), 60);
  add_label(row2, QStringLiteral("+/-:"));
  span_input = add_field(row2, "span_input", QStringLiteral("100"), 60);
  row2->addSpacing(20);
  rf_check = named(new QCheckBox(QStringLiteral("RF Calibration")), "rf_check");
  row2->addWidget(rf_check);
  cal_frame = named(new QFrame(), "cal_frame");
  auto* cal = new QHBoxLayout(cal_frame);
  cal->setContentsMargins(0, 0, 0, 0);
  add_label(cal, QStringLiteral("Nominal (kHz):"));
  nrf_input = add_field(cal, "nrf_input", QStringLiteral("5000"), 60);
  add_label(cal, QStringLiteral("Deviated (kHz):"));
  drf_input = add_field(cal, "drf_input", QStringLiteral("5000"), 60);
  add_label(cal, QStringLiteral("Current (kHz):"));
  crf_input = add_field(cal, "crf_input", QStringLiteral("540"), 60);
  mode_box = named(new QComboBox(), "mode_box");
  mode_box->addItems({QStringLiteral("LSB"), QStringLiteral("USB")});
  cal->addWidget(mode_box);
  cal_frame->hide();
  row2->addWidget(cal_frame);
  row2->addStretch();

  auto* row3 = new QHBoxLayout();
  add_label(row3, QStringLiteral("Y:"));
  y_min_input = add_field(row3, "y_min_input", QStringLiteral("-120"), 45);
  y_max_input = add_field(row3, "y_max_input", QStringLiteral("0"), 45);
  auto_y_cb = named(new QCheckBox(QStringLiteral("Auto")), "auto_y_cb");
  row3->addWidget(auto_y_cb);
  row3->addSpacing(10);
  vert_labels_cb = named(new QCheckBox(QStringLiteral("Vertical Labels")), "vert_labels_cb");
  row3->addWidget(vert_labels_cb);
  row3->addSpacing(10);
  add_label(row3, QStringLiteral("Peaks:"));
  num_peaks_slider = add_slider(row3, "num_peaks_slider", 1, 30, 10, 100);
  peak_val_label = named(add_label(row3, QStringLiteral("10")), "peak_val_label");
  row3->addSpacing(10);
  add_label(row3, QStringLiteral("Avg:"));
  avg_slider = add_slider(row3, "avg_slider", 1, 100, 10, 100);
  avg_val_label = named(add_label(row3, QStringLiteral("10")), "avg_val_label");
  active_avg_label = named(add_label(row3, QStringLiteral("(Buf: 0)")), "active_avg_label");
  row3->addSpacing(20);
  freeze_btn = add_button(row3, "freeze_btn", QStringLiteral("Freeze"), 60);
  clear_btn = add_button(row3, "clear_btn", QStringLiteral("Clear"), 50);
  about_btn = add_button(row3, "about_btn", QStringLiteral("About"), 50);
  row3->addStretch();

  root->addLayout(row1);
  root->addLayout(row2);
  root->addLayout(row3);

  plot_widget = named(new QCustomPlot(), "plot_widget");
  plot_widget->yAxis->setLabel(QStringLiteral("Magnitude (dB)"));
  plot_widget->xAxis->setLabel(QStringLiteral("Audio (Hz)"));
  for (QCPAxis* axis : {plot_widget->xAxis, plot_widget->yAxis}) {
    QColor grid = axis->grid()->pen().color();
    grid.setAlphaF(0.3);
    QPen pen = axis->grid()->pen();
    pen.setColor(grid);
    axis->grid()->setPen(pen);
    axis->grid()->setVisible(true);
  }
  // A million points per trace: the fast polyline path keeps a replot in milliseconds.
  plot_widget->setPlottingHint(QCP::phFastPolylines, true);
  plot_widget->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  curve = named(plot_widget->addGraph(), "curve");
  curve->setPen(QPen(QColor(QStringLiteral("#00FF00")), 1.5, Qt::SolidLine));
  snapshot_curve = named(plot_widget->addGraph(), "snapshot_curve");
  snapshot_curve->setPen(QPen(QColor(QStringLiteral("#FF3333")), 1, Qt::DashLine));
  root->addWidget(plot_widget, 1);

  peak_label = named(new QLabel(QStringLiteral("Analyzing...")), "peak_label");
  peak_label->setStyleSheet(QStringLiteral(
      "font-family:Consolas; color:#00FF00; background:#000; padding:5px; font-size:12px;"));
  root->addWidget(peak_label);
  delta_label = named(new QLabel(QStringLiteral("Delta: No Freeze Data")), "delta_label");
  delta_label->setStyleSheet(QStringLiteral(
      "font-family:Consolas; color:#FF3333; background:#000; padding:5px; border-top: 1px solid "
      "#333;"));
  root->addWidget(delta_label);

  connect(device_box, &QComboBox::currentIndexChanged, this, &AudioAnalyzer::restart_stream);
  connect(fft_slider, &QSlider::valueChanged, this, &AudioAnalyzer::on_fft_change);
  connect(rf_check, &QCheckBox::toggled, this, &AudioAnalyzer::toggle_rf_cal);
  connect(freeze_btn, &QPushButton::clicked, this, &AudioAnalyzer::take_snapshot);
  connect(clear_btn, &QPushButton::clicked, this, &AudioAnalyzer::clear_snapshot);
  connect(about_btn, &QPushButton::clicked, this, &AudioAnalyzer::show_about);
  // The capture thread reads the "Avg:" value through this copy, never the widget.
  accumulator_.set_average_count(avg_slider->value());
  connect(avg_slider, &QSlider::valueChanged, this,
          [this](int v) { accumulator_.set_average_count(v); });
  connect(y_min_input, &QLineEdit::textChanged, this, &AudioAnalyzer::apply_y_fields);
  connect(y_max_input, &QLineEdit::textChanged, this, &AudioAnalyzer::apply_y_fields);
  connect(auto_y_cb, &QCheckBox::toggled, this, [this](bool on) {
    if (!on) apply_y_fields();
  });
}

void AudioAnalyzer::load_config() {
  fft_slider->setValue(setting_int(settings, "fft_val", 18, 10, 21));
  center_input->setText(setting_text(settings, "center_hz", "500"));
  span_input->setText(setting_text(settings, "span_hz", "10"));
  rf_check->setChecked(setting_flag(settings, "rf_cal"));
  nrf_input->setText(setting_text(settings, "nrf", "5000"));
  drf_input->setText(setting_text(settings, "drf", "5000"));
  crf_input->setText(setting_text(settings, "crf", "540"));
  const int mode = mode_box->findText(setting_text(settings, "mode", "LSB"),
                                      Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (mode >= 0) mode_box->setCurrentIndex(mode);
  num_peaks_slider->setValue(setting_int(settings, "num_peaks", 10, 1, 30));
  avg_slider->setValue(setting_int(settings, "avg_val", 10, 1, 100));
  auto_y_cb->setChecked(setting_flag(settings, "auto_y"));
  vert_labels_cb->setChecked(setting_flag(settings, "vert_labels"));
  toggle_rf_cal(rf_check->isChecked());
  apply_y_fields();
}

void AudioAnalyzer::save_config() {
  settings.setValue(QStringLiteral("fft_val"), fft_slider->value());
  settings.setValue(QStringLiteral("center_hz"), center_input->text());
  settings.setValue(QStringLiteral("span_hz"), span_input->text());
  settings.setValue(QStringLiteral("rf_cal"), rf_check->isChecked());
  settings.setValue(QStringLiteral("nrf"), nrf_input->text());
  settings.setValue(QStringLiteral("drf"), drf_input->text());
  settings.setValue(QStringLiteral("crf"), crf_input->text());
  settings.setValue(QStringLiteral("mode"), mode_box->currentText());
  settings.setValue(QStringLiteral("num_peaks"), num_peaks_slider->value());
  settings.setValue(QStringLiteral("avg_val"), avg_slider->value());
  settings.setValue(QStringLiteral("auto_y"), auto_y_cb->isChecked());
  settings.setValue(QStringLiteral("vert_labels"), vert_labels_cb->isChecked());
  settings.sync();
}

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
  const CaptureControl::Outcome outcome = capture_.restart(device, fft_len_.load());
  if (outcome.readout) res_label->setText(QString::fromStdString(*outcome.readout));
  if (outcome.error) {
    peak_label->setText(QStringLiteral("Stream Error: ") + QString::fromStdString(*outcome.error));
  }
}

void AudioAnalyzer::on_fft_change() {
  fft_len_.store(1 << fft_slider->value());
  restart_stream();
}

void AudioAnalyzer::audio_callback(const float* indata, unsigned long frames) {
  accumulator_.on_block(indata, frames);
}

void AudioAnalyzer::stop_stream() { capture_.close_stream(); }

RfMapping AudioAnalyzer::get_rf_axis_khz() const {
  const std::string nrf = text_of(nrf_input), drf = text_of(drf_input), crf = text_of(crf_input),
                    center = text_of(center_input), mode = mode_box->currentText().toStdString();
  return rf_mapping(RfFields{nrf, drf, crf, center, mode});
}

void AudioAnalyzer::update_ui() {
  peak_val_label->setText(QString::number(num_peaks_slider->value()));
  avg_val_label->setText(QString::number(avg_slider->value()));
  active_avg_label->setText(QStringLiteral("(Buf: %1)").arg(accumulator_.buffered()));
  prog_bar->setValue(progress_percent(capture_.capture_time(), accumulator_.samples_collected(),
                                      fft_len_.load()));

  const std::shared_ptr<const DisplaySpectrum> spectrum = accumulator_.latest();
  if (!spectrum) return;
  const bool rf_mode = rf_check->isChecked();
  bool dirty = draw_trace(spectrum, rf_mode);

  if (snapshot_data_ && !snapshot_drawn_) {
    draw_points(snapshot_curve, *snapshot_data_);
    snapshot_drawn_ = true;
    dirty = true;
  }

  Window window{0.0, 1000.0};
  if (const auto w = visible_window(rf_mode, text_of(center_input), text_of(span_input),
                                    text_of(crf_input))) {
    window = *w;
    dirty = apply_window(window) || dirty;
  }

  // Peaks: searched again only when the trace, the window or the count changed.
  const int k = num_peaks_slider->value();
  const WindowKey searched{trace_generation_, window.v_min, window.v_max};
  if (peak_window_ != searched || peak_count_ != k) {
    const std::vector<double>& px = *current_.x;
    peaks_ = loudest_in_window(px.data(), current_.y->data(), *current_.maxima, window.v_min,
                               window.v_max, k);
    if (peak_window_ != searched) auto_range_.reset();
    peak_window_ = searched;
    peak_count_ = k;
  }
  const int prec = label_precision(current_.bin_res, rf_mode);
  if (auto_y_cb->isChecked() && peaks_.any) dirty = apply_auto_y(window) || dirty;

  const std::vector<LabelSpec> before_labels = drawn_labels_;
  const std::vector<Peak> shown = draw_labels(peaks_.loudest, prec, rf_mode);
  dirty = dirty || drawn_labels_ != before_labels;
  update_delta(shown, window, prec, rf_mode);
  if (dirty) plot_widget->replot(QCustomPlot::rpQueuedReplot);
}

bool AudioAnalyzer::draw_trace(const std::shared_ptr<const DisplaySpectrum>& spectrum,
                               bool rf_mode) {
  // Rebuilt only for a new mean or a changed axis.
  const AxisKey axis_key{spectrum->fs, spectrum->fft_len, rf_mode,
                         rf_mode ? get_rf_axis_khz() : RfMapping{}};
  const bool new_axis = !axis_key_ || !(*axis_key_ == axis_key);
  if (new_axis) {
    if (!axis_key_ || axis_key_->fs != axis_key.fs || axis_key_->fft_len != axis_key.fft_len) {
      freqs_ = bin_frequencies(axis_key.fs, axis_key.fft_len);
    }
    axis_ = std::make_shared<const std::vector<double>>(plot_axis(freqs_, rf_mode, axis_key.map));
    axis_key_ = axis_key;
  }
  if (!new_axis && spectrum->serial == drawn_serial_) return false;

  // The previous mean and points go to the capture worker to be freed: unmapping
  // tens of megabytes would cost this tick a millisecond or more.
  accumulator_.dispose(std::make_shared<const Trace>(std::move(current_)));
  current_ = build_trace(spectrum, axis_, rf_mode, rf_mode && axis_key.map.flipped);
  const auto* prepared = static_cast<const AudioPoints*>(spectrum->prepared.get());
  if (prepared && !rf_mode) {
    accumulator_.dispose(
        std::make_shared<const QSharedPointer<QCPGraphDataContainer>>(curve->data()));
    curve->setData(prepared->data);
    curve_shared_ = true;
  } else {
    draw_points(curve, current_);
  }
  drawn_serial_ = spectrum->serial;
  ++trace_generation_;
  return true;
}

// The user's own panning lasts until the next tick.
bool AudioAnalyzer::apply_window(const Window& window) {
  const QCPRange before = plot_widget->xAxis->range();
  if (before.lower == window.v_min && before.upper == window.v_max) return false;
  plot_widget->xAxis->setRange(window.v_min, window.v_max);
  return plot_widget->xAxis->range() != before;
}

bool AudioAnalyzer::apply_auto_y(const Window& window) {
  if (!auto_range_) {
    const std::vector<double>& px = *current_.x;
    auto_range_ = auto_y_range(px.data(), current_.y->data(), px.size(), window.v_min,
                               window.v_max);
  }
  const std::optional<YRange>& range = *auto_range_;
  if (!range) return false;
  const QCPRange before = plot_widget->yAxis->range();
  if (before.lower == range->lower && before.upper == range->upper) return false;
  plot_widget->yAxis->setRange(range->lower, range->upper);
  return plot_widget->yAxis->range() != before;
}

void AudioAnalyzer::draw_points(QCPGraph* graph, const Trace& trace) {
  const std::vector<double>& x = *trace.x;
  const std::vector<double>& y = *trace.y;
  const QSharedPointer<QCPGraphDataContainer> data = graph->data();
  // Points the worker prepared belong to the published mean: never overwrite them.
  const bool shared = graph == curve && curve_shared_;
  if (!shared && data->size() == static_cast<int>(x.size())) {
    // Same length: overwrite in place rather than build a million new points.
    auto it = data->begin();
    for (std::size_t i = 0; i < x.size(); ++i, ++it) {
      it->key = x[i];
      it->value = y[i];
    }
    return;
  }
  QVector<QCPGraphData> points(static_cast<qsizetype>(x.size()));
  for (std::size_t i = 0; i < x.size(); ++i) points[static_cast<qsizetype>(i)] = {x[i], y[i]};
  if (shared) {
    graph->setData(QSharedPointer<QCPGraphDataContainer>::create());
    curve_shared_ = false;
  }
  graph->data()->set(points, true);
}

std::vector<Peak> AudioAnalyzer::draw_labels(const std::vector<Peak>& loudest, int prec,
                                             bool rf_mode) {
  const bool vertical = vert_labels_cb->isChecked();
  const std::string current = text_of(crf_input);
  std::vector<LabelSpec> labels;
  std::vector<std::string> status;
  std::vector<Peak> shown;
  for (const Peak& p : loudest) {
    const std::optional<PeakText> text = peak_text(p.x, prec, rf_mode, current);
    if (!text) continue;  // this peak gets neither a label nor a status entry
    labels.push_back({text->label, p.x, p.db + 2.0, vertical});
    status.push_back(text->status);
    shown.push_back(p);
  }
  peak_label->setText(QString::fromStdString(peaks_status_line(status)));
  // Items are replaced only when something about them changed; the plot then
  // shows exactly what recreating them every tick would show.
  if (labels == drawn_labels_) return shown;
  // Existing items take the new texts and places; only the difference in
  // number is created or removed.
  while (text_items.size() > labels.size()) {
    plot_widget->removeItem(text_items.back());
    text_items.pop_back();
  }
  while (text_items.size() < labels.size()) {
    auto* item = new QCPItemText(plot_widget);
    item->setColor(QColor(QStringLiteral("#0F0")));
    item->position->setType(QCPItemPosition::ptPlotCoords);
    text_items.push_back(item);
  }
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const LabelSpec& l = labels[i];
    QCPItemText* item = text_items[i];
    item->setText(QString::fromStdString(l.text));
    item->position->setCoords(l.x, l.y);
    if (l.vertical) {
      // Left middle at the point, turned to read upwards from just above the peak.
      item->setPositionAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      item->setRotation(-90);
    } else {
      item->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
      item->setRotation(0);
    }
  }
  drawn_labels_ = std::move(labels);
  return shown;
}

void AudioAnalyzer::update_delta(const std::vector<Peak>& shown, const Window& window, int prec,
                                 bool rf_mode) {
  if (!snapshot_data_) return;
  const std::vector<double>& rx = *snapshot_data_->x;
  const std::vector<double>& ry = *snapshot_data_->y;
  const WindowKey searched{snapshot_generation_, window.v_min, window.v_max};
  if (reference_window_ != searched) {
    refine_peaks(rx.data(), ry.data(), *snapshot_data_->maxima, window.v_min, window.v_max,
                 reference_peaks_);
    reference_window_ = searched;
  }
  const DeltaInput in{&shown, &reference_peaks_, snapshot_data_->rf_mode, rf_mode, prec};
  delta_label->setText(QString::fromStdString(delta_readout(in)));
}

void AudioAnalyzer::apply_y_fields() {
  if (auto_y_cb->isChecked()) return;
  const auto lo = read_number(text_of(y_min_input));
  const auto hi = read_number(text_of(y_max_input));
  if (!lo || !hi || !(*lo < *hi)) return;
  plot_widget->yAxis->setRange(*lo, *hi);
  plot_widget->replot(QCustomPlot::rpQueuedReplot);
}

void AudioAnalyzer::take_snapshot() {
  if (!current_.x) return;  // nothing drawn yet
  snapshot_data_ = current_;
  snapshot_drawn_ = false;
  ++snapshot_generation_;
}

void AudioAnalyzer::clear_snapshot() {
  snapshot_data_.reset();
  snapshot_drawn_ = true;
  snapshot_curve->data()->clear();
  delta_label->setText(QStringLiteral("Delta: No Freeze Data"));
  plot_widget->replot(QCustomPlot::rpQueuedReplot);
}

void AudioAnalyzer::toggle_rf_cal(bool checked) {
  cal_frame->setVisible(checked);
  plot_widget->xAxis->setLabel(checked ? QStringLiteral("RF (kHz)") : QStringLiteral("Audio (Hz)"));
  plot_widget->replot(QCustomPlot::rpQueuedReplot);
}

void AudioAnalyzer::show_about() {
  const QString text = QStringLiteral("by %1<br>%2<br><a href=\"%3\">Website</a>")
                           .arg(QStringLiteral(QUENLIT_AUTHOR).toHtmlEscaped(),
                                QStringLiteral(QUENLIT_CONTACT).toHtmlEscaped(),
                                QStringLiteral(QUENLIT_WEBSITE).toHtmlEscaped());
  QMessageBox::about(this, QStringLiteral("About"), text);
}

void AudioAnalyzer::closeEvent(QCloseEvent* event) {
  save_config();
  QMainWindow::closeEvent(event);
}
