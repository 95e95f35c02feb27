/*
 * Builds rows of controls from tables of ControlSpec and carries their values to and from the
 * settings. The base constructor makes one widget for each table entry, in table order, so that
 * table_[i] describes widgets_[i]; lookup, loading and saving all rest on that pairing. Each
 * derived panel passes its table to the base and then fetches its controls by name in its own
 * initialiser list, which works because the base is complete by then. Its constructor body
 * forwards the widgets' signals as the panel's own, so the window need not connect to single
 * widgets.
 */
#include "app/control_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QStyle>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <cstring>

#include "app/flow_row.h"
#include "app/settings_table.h"

namespace quenlit {

namespace {

// The window's spacing, which its rows of controls have always had.
constexpr int kSpacing = 4;

QWidget* make_control(const ControlSpec& desc) {
  // The table holds every initial value as text, and each kind below turns it into what its widget
  // needs.
  const QString initial = ui_text(desc.initial);
  QWidget* widget = nullptr;
  switch (desc.kind) {
    case ControlKind::kCombo: {
      auto* box = new QComboBox();
      // The choices are one string parted by bars: "LSB|USB" gives two entries.
      if (desc.choices) box->addItems(ui_text(desc.choices).split(QLatin1Char('|')));
      if (desc.initial) box->setCurrentText(initial);
      widget = box;
      break;
    }
    case ControlKind::kReadout:
    case ControlKind::kStatus:
      widget = new QLabel(ui_text(desc.caption));
      break;
    case ControlKind::kSlider: {
      auto* slider = new QSlider(Qt::Horizontal);
      // The range has to come before the value: a new slider runs from 0 to 99 and would cut an
      // initial value of 100 to 99.
      slider->setRange(desc.lo, desc.hi);
      slider->setValue(initial.toInt());
      widget = slider;
      break;
    }
    case ControlKind::kProgress: {
      auto* bar = new QProgressBar();
      bar->setRange(desc.lo, desc.hi);
      widget = bar;
      break;
    }
    case ControlKind::kField:
      widget = new QLineEdit(initial);
      break;
    case ControlKind::kCheck: {
      auto* check = new QCheckBox(ui_text(desc.caption));
      // Only the exact text "true" ticks the box; anything else, or no text, leaves it clear.
      check->setChecked(initial == QLatin1String("true"));
      widget = check;
      break;
    }
    case ControlKind::kButton:
    case ControlKind::kToggle: {
      auto* button = new QPushButton(ui_text(desc.caption));
      button->setCheckable(desc.kind == ControlKind::kToggle);
      widget = button;
      break;
    }
    case ControlKind::kFrame: {
      auto* frame = new QFrame();
      // A layout made with a widget as its parent installs itself there, which is how the panel's
      // constructor finds it again through layout().
      new QHBoxLayout(frame);
      frame->layout()->setContentsMargins(0, 0, 0, 0);
      // Hidden from the start, together with the controls later put inside it, until someone shows
      // the frame.
      frame->hide();
      widget = frame;
      break;
    }
  }
  widget->setObjectName(QString::fromLatin1(desc.name));
  if (desc.width > 0) widget->setFixedWidth(desc.width);
  if (auto* button = qobject_cast<QPushButton*>(widget); button && desc.width > 0) {
    // The widths suit the styles and fonts they were chosen on; where a style
    // needs more room (Windows' margins), the button grows rather than cut
    // its caption.
    const int needed = button->fontMetrics().horizontalAdvance(button->text()) +
                       2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
    // With a caption 70 pixels wide and a margin of 6, 70 + 12 = 82 are needed: a width of 75
    // grows to 82, and one of 90 stays.
    if (needed > desc.width) widget->setFixedWidth(needed);
  }
  describe(*widget, desc);
  return widget;
}

// A label before the control names it: fields, combo boxes and sliders.
bool has_caption_label(const ControlSpec& desc) {
  // Labels, check boxes and buttons show the caption themselves, and a label before them would say
  // it twice.
  return desc.caption && (desc.kind == ControlKind::kField || desc.kind == ControlKind::kCombo ||
                          desc.kind == ControlKind::kSlider);
}

}  // namespace

// A null tip or accessible name leaves the widget's own in place.
void describe(QWidget& widget, const ControlSpec& desc) {
  if (desc.tip) widget.setToolTip(control_tip(desc));
  if (desc.accessible) widget.setAccessibleName(ui_text(desc.accessible));
}

ControlPanel::ControlPanel(std::span<const ControlSpec> table, QWidget* parent)
    : QWidget(parent), table_(table) {
  auto* row = new FlowRow(this, kSpacing);
  // Controls joined to the one before them share a group, which never wraps inside.
  QHBoxLayout* group = nullptr;
  QBoxLayout* frame = nullptr;
  for (const ControlSpec& desc : table) {
    // A framed entry goes into the latest frame, so the table must list a frame before the entries
    // inside it; until then this pointer is null.
    QBoxLayout* box = frame;
    if (!desc.framed) {
      // The first unframed entry opens a group even when marked as joined, as there is nothing yet
      // to join.
      if (!desc.joined || !group) {
        auto* holder = new QWidget(this);
        group = new QHBoxLayout(holder);
        group->setContentsMargins(0, 0, 0, 0);
        group->setSpacing(kSpacing);
        // The gap goes before the whole group when the entry opens one, and inside the group when
        // the entry is joined. For framed entries it is not used.
        row->add(holder, desc.gap);
      } else if (desc.gap > 0) {
        group->addSpacing(desc.gap);
      }
      box = group;
    }
    QWidget* widget = make_control(desc);
    if (has_caption_label(desc)) {
      auto* caption = new QLabel(ui_text(desc.caption));
      caption->setBuddy(widget);
      box->addWidget(caption);
    }
    box->addWidget(widget);
    // Framed entries from here on land in this frame, until the table brings another. The cast
    // holds because make_control gives a frame a QHBoxLayout.
    if (desc.kind == ControlKind::kFrame) frame = static_cast<QBoxLayout*>(widget->layout());
    widgets_.push_back(widget);
  }
}

QWidget* ControlPanel::widget_of(const char* name) const {
  for (std::size_t i = 0; i < table_.size(); ++i) {
    if (std::strcmp(table_[i].name, name) == 0) return widgets_[i];
  }
  // Ends the program, so no return is needed. The panels look up their controls while being
  // constructed, so a mistyped name shows at once.
  qFatal("no control %s", name);
}

void ControlPanel::load(const QSettings& settings) {
  for (std::size_t i = 0; i < table_.size(); ++i) {
    // An entry without a key is not kept in the settings, and save passes over the same ones.
    if (!table_[i].key) continue;
    const SettingSpec entry = setting_spec(table_[i]);
    set_control_value(*widgets_[i], entry.kind, read_setting(settings, entry));
  }
}

void ControlPanel::save(QSettings& settings) const {
  for (std::size_t i = 0; i < table_.size(); ++i) {
    if (!table_[i].key) continue;
    const SettingSpec entry = setting_spec(table_[i]);
    // The value is read from the widget by the same kind that load uses to set it, so the two must
    // stay in step.
    settings.setValue(QString::fromLatin1(entry.key), control_value(*widgets_[i], entry.kind));
  }
}

InputPanel::InputPanel(QWidget* parent)
    : ControlPanel(kInputControls, parent),
      device_box(control<QComboBox>("device_box")),
      res_label(control<QLabel>("res_label")),
      fft_slider(control<QSlider>("fft_slider")),
      prog_bar(control<QProgressBar>("prog_bar")),
      file_frame(control<QFrame>("file_frame")),
      file_label(control<QLabel>("file_label")),
      channel_box(control<QComboBox>("channel_box")),
      speed_box(control<QComboBox>("speed_box")) {
  device_box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // A long device name would otherwise widen the box, and with it the row, without limit.
  device_box->setMaximumWidth(300);
  connect(device_box, &QComboBox::currentIndexChanged, this, &InputPanel::deviceChanged);
  // The slider holds the exponent, not the length: position 18 sends 1 << 18 = 262,144 samples.
  connect(fft_slider, &QSlider::valueChanged, this,
          [this](int exponent) { emit frameLengthChanged(1 << exponent); });
}

WindowPanel::WindowPanel(QWidget* parent)
    : ControlPanel(kWindowControls, parent),
      center_input(control<QLineEdit>("center_input")),
      span_input(control<QLineEdit>("span_input")),
      rf_check(control<QCheckBox>("rf_check")),
      cal_frame(control<QFrame>("cal_frame")),
      nrf_input(control<QLineEdit>("nrf_input")),
      drf_input(control<QLineEdit>("drf_input")),
      crf_input(control<QLineEdit>("crf_input")),
      mode_box(control<QComboBox>("mode_box")),
      ppm_input(control<QLineEdit>("ppm_input")),
      cal_btn(control<QPushButton>("cal_btn")) {
  connect(rf_check, &QCheckBox::toggled, this, &WindowPanel::rfModeChanged);
  // textChanged also fires when the program sets the field, not only when the user types.
  connect(ppm_input, &QLineEdit::textChanged, this, &WindowPanel::clockChanged);
  connect(cal_btn, &QPushButton::clicked, this, &WindowPanel::calibrateRequested);
}

DisplayPanel::DisplayPanel(QWidget* parent)
    : ControlPanel(kDisplayControls, parent),
      y_min_input(control<QLineEdit>("y_min_input")),
      y_max_input(control<QLineEdit>("y_max_input")),
      auto_y_cb(control<QCheckBox>("auto_y_cb")),
      vert_labels_cb(control<QCheckBox>("vert_labels_cb")),
      exact_cb(control<QCheckBox>("exact_cb")),
      num_peaks_slider(control<QSlider>("num_peaks_slider")),
      peak_val_label(control<QLabel>("peak_val_label")),
      avg_slider(control<QSlider>("avg_slider")),
      avg_val_label(control<QLabel>("avg_val_label")),
      active_avg_label(control<QLabel>("active_avg_label")),
      waterfall_cb(control<QCheckBox>("waterfall_cb")) {
  // The values beside the sliders.
  peak_val_label->setText(QString::number(num_peaks_slider->value()));
  // The sliders got their initial values before anything was connected, so no signal has filled
  // these two labels yet.
  avg_val_label->setText(QString::number(avg_slider->value()));
  connect(y_min_input, &QLineEdit::textChanged, this, &DisplayPanel::yFieldsChanged);
  connect(y_max_input, &QLineEdit::textChanged, this, &DisplayPanel::yFieldsChanged);
  connect(auto_y_cb, &QCheckBox::toggled, this, &DisplayPanel::autoYChanged);
  connect(waterfall_cb, &QCheckBox::toggled, this, &DisplayPanel::waterfallToggled);
  // The label is written before the signal goes out, so a listener finds slider and label in
  // agreement.
  connect(num_peaks_slider, &QSlider::valueChanged, this, [this](int v) {
    peak_val_label->setText(QString::number(v));
    emit peakCountChanged(v);
  });
  connect(avg_slider, &QSlider::valueChanged, this, [this](int v) {
    avg_val_label->setText(QString::number(v));
    emit averageCountChanged(v);
  });
}

ActionsPanel::ActionsPanel(QWidget* parent)
    : ControlPanel(kActionControls, parent),
      freeze_btn(control<QPushButton>("freeze_btn")),
      clear_btn(control<QPushButton>("clear_btn")),
      log_btn(control<QPushButton>("log_btn")),
      record_cb(control<QCheckBox>("record_cb")),
      about_btn(control<QPushButton>("about_btn")) {
  connect(freeze_btn, &QPushButton::clicked, this, &ActionsPanel::freezeClicked);
  connect(clear_btn, &QPushButton::clicked, this, &ActionsPanel::clearClicked);
  // toggled rather than clicked: it carries the new state and also fires when code changes the
  // button, so both ways take the same path. It needs the button to be checkable, which is the
  // table's kToggle kind.
  connect(log_btn, &QPushButton::toggled, this, &ActionsPanel::logToggled);
  connect(about_btn, &QPushButton::clicked, this, &ActionsPanel::aboutClicked);
}

}  // namespace quenlit
