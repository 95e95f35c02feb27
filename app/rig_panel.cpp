/*
 * Copies a radio's dial and sideband into widgets passed in by the caller while a checkbox and RF
 * mode are both on. Both switches end in apply_state(), which starts or stops the poller; whether
 * poller_ is set is the state in_use() reports. On each timer tick show_reading() takes one copy
 * of the poller's state, writes the fields, marks a stale value and composes the status line. Set
 * or clear poller_ before calling mark_current(), which reads in_use().
 */
#include "app/rig_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "analysis/number.h"
#include "rig/rigctl.h"

namespace quenlit {

namespace {

using Clock = std::chrono::steady_clock;

QString text(const std::string& s) { return QString::fromStdString(s); }

constexpr char kErrorStyle[] = "color: #C00000;";

}  // namespace

RigPanel::RigPanel(QWidget* parent, QLineEdit* current, QComboBox* mode, QLineEdit* center)
    : ControlPanel(kRigControls, parent),
      rig_cb(control<QCheckBox>("rig_cb")),
      rig_input(control<QLineEdit>("rig_input")),
      rig_label(control<QLabel>("rig_label")),
      offset_input(control<QLineEdit>("offset_input")),
      points_btn(control<QPushButton>("points_btn")),
      current_(current),
      mode_(mode),
      center_(center) {
  rig_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Hidden while it has nothing to say: under Windows an empty label asks for
  // more width than the window has.
  rig_label->hide();
  timer_ = new QTimer(this);
  // The timer only looks at what the poller has found, so a new reading shows within about a
  // quarter of a second.
  timer_->setInterval(250);
  connect(timer_, &QTimer::timeout, this, &RigPanel::show_reading);
  connect(rig_cb, &QCheckBox::toggled, this, &RigPanel::apply_state);
  connect(points_btn, &QPushButton::clicked, this, &RigPanel::pointsRequested);
}

RigPanel::~RigPanel() = default;

// Leaving RF mode stops the polling but keeps the box checked, so coming back starts it again.
void RigPanel::set_rf_mode(bool on) {
  rf_on_ = on;
  apply_state(rig_cb->isChecked());
}

void RigPanel::apply_state(bool checked) {
  const bool wanted = checked && rf_on_;
  // Testing poller_ makes repeated calls harmless. After a refused address it is still null, so
  // the next call that wants it tries again.
  if (wanted && !poller_) start();
  if (!wanted && poller_) stop();
  // Also wipes the message of a start() that failed, where stop() is not called.
  if (!checked) show_line(QString());
  // The address in use cannot change under it.
  rig_input->setReadOnly(checked);
}

void RigPanel::start() {
  const Result<RigEndpoint> endpoint = parse_endpoint(rig_input->text().toStdString());
  rig_label->setStyleSheet(QString());
  if (!endpoint) {
    rig_label->setStyleSheet(QLatin1String(kErrorStyle));
    show_line(QStringLiteral("Rig: ") + text(endpoint.error()));
    return;
  }
  poller_ = std::make_unique<RigPoller>(*endpoint);
  // stale_reason() counts its grace period for the first answer from here.
  started_ = Clock::now();
  current_->setReadOnly(true);
  mark_current(std::nullopt);
  show_line(QStringLiteral("Rig: asking %1...").arg(text(endpoint->text())));
  timer_->start();
}

void RigPanel::stop() {
  timer_->stop();
  poller_.reset();
  current_->setReadOnly(false);
  mode_->setEnabled(true);
  mark_current(std::nullopt);
  rig_label->setStyleSheet(QString());
}

std::string RigPanel::endpoint_text() const {
  return poller_ ? poller_->endpoint().text() : std::string();
}

std::optional<double> RigPanel::fresh_dial_hz() const {
  if (!poller_) return std::nullopt;
  const RigState s = poller_->state();
  if (!s.last || Clock::now() - s.last->at > kStale) return std::nullopt;
  return s.last->dial_hz;
}

std::optional<QString> RigPanel::stale_reason() const {
  if (!poller_) return std::nullopt;
  const RigState s = poller_->state();
  const auto now = Clock::now();
  if (s.last) {
    if (now - s.last->at <= kStale) return std::nullopt;
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - s.last->at).count();
    return QStringLiteral("Stale: the rig's last dial, %1 s old").arg(age);
  }
  // The first answer may still be on its way.
  if (s.error.empty() && now - started_ <= kStale) return std::nullopt;
  return QStringLiteral("Stale: no dial from the rig yet; this is the value from before");
}

void RigPanel::show_reading() {
  if (!poller_) return;
  const RigState s = poller_->state();
  const std::string where = poller_->endpoint().text();
  std::optional<long long> age;
  if (s.last) {
    const auto old = Clock::now() - s.last->at;
    if (old > kStale) age = std::chrono::duration_cast<std::chrono::seconds>(old).count();
    // The sideband first: Current depends on it.
    const std::optional<std::string> sideband =
        s.last->mode ? sideband_of(*s.last->mode) : std::nullopt;
    if (sideband) mode_->setCurrentText(text(*sideband));
    // Locked only while the rig's mode names a sideband; otherwise the user's own choice stays and
    // is used below.
    mode_->setEnabled(!sideband);
    const QString center = center_->text();
    // An empty centre counts as 500 Hz; one that cannot be read leaves Current as it was.
    const std::optional<double> center_hz =
        read_number(center.isEmpty() ? std::string("500") : center.toStdString());
    if (center_hz) {
      // A stale reading is still converted, so Current goes on following the centre field. With a
      // dial of 7,100,000 Hz and a centre of 500, the rule in the tooltip below gives 7100.5 kHz
      // in USB and 7099.5 kHz in LSB.
      const QString khz = text(current_khz_for_dial(s.last->dial_hz, *center_hz,
                                                    mode_->currentText() == QLatin1String("USB")));
      // setText() clears the selection and moves the cursor, which would otherwise happen four
      // times a second on an unchanged value.
      if (current_->text() != khz) current_->setText(khz);
    }
  }
  mark_current(stale_reason());

  QString line;
  if (!s.error.empty()) {
    line = QStringLiteral("Rig: ") + text(s.error);
  } else if (!s.last) {
    line = QStringLiteral("Rig: asking %1...").arg(text(where));
  } else if (age) {
    line = QStringLiteral("Rig: no answer from %1").arg(text(where));
  } else {
    line = QStringLiteral("Rig: %1 Hz").arg(text(dial_text(s.last->dial_hz)));
    if (s.last->mode) line += QStringLiteral(" ") + text(*s.last->mode);
  }
  // Added after an error as well as after the no-answer text, so the last known dial stays
  // readable in both cases.
  if (age && s.last) {
    line += QStringLiteral("; dial %1 Hz is stale, %2 s old")
                .arg(text(dial_text(s.last->dial_hz)))
                .arg(*age);
  }
  const bool trouble = !s.error.empty() || age.has_value();
  rig_label->setStyleSheet(trouble ? QLatin1String(kErrorStyle) : QString());
  show_line(line);
}

void RigPanel::show_line(const QString& line) {
  if (rig_label->text() != line) rig_label->setText(line);
  rig_label->setVisible(!line.isEmpty());
}

// While the rig fills Current, its tooltip says so; a stale value is framed
// in red, and its tooltip says why.
void RigPanel::mark_current(const std::optional<QString>& stale) {
  // An absent reason fits both a fresh reading and an idle panel, so in_use() is compared too:
  // their tooltips differ. The age is part of the reason, so a stale mark is renewed as the
  // seconds count up.
  if (stale == stale_shown_ && current_marked_ == in_use()) return;
  stale_shown_ = stale;
  current_marked_ = in_use();
  current_->setStyleSheet(stale ? QStringLiteral("QLineEdit { border: 1px solid red; }")
                                : QString());
  if (stale) {
    current_->setToolTip(*stale);
  } else if (in_use()) {
    current_->setToolTip(
        QStringLiteral("The rig's dial plus the centre (USB) or minus it (LSB), "
                       "in kHz: filled from the rig while Rig is checked"));
  } else {
    current_->setToolTip(control_tip("crf_input"));
  }
}

}  // namespace quenlit
