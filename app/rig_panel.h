#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <QString>

#include "app/control_panel.h"
#include "rig/rig_poller.h"

class QTimer;

namespace quenlit {

// The row under the RF calibration fields: the offset part of the receiver's
// error, the calibration over several carriers, and the rig's dial through
// rigctld. Shown in RF mode only.
inline constexpr std::array<ControlSpec, 5> kRigControls{{
    {.name = "offset_input", .kind = ControlKind::kField, .caption = "Offset (Hz):",
     .accessible = "Receiver offset in Hz",
     .tip = "The part of the receiver's frequency error that does not grow with the frequency, "
            "in Hz; corrected beside the Nominal/Deviated scale. Calibration points sets it.",
     .width = 60, .key = "rf_calibration/offset_hz", .initial = "0", .fallback = "0"},
    {.name = "points_btn", .kind = ControlKind::kButton, .caption = "Calibration points...",
     .accessible = "Calibration points",
     .tip = "Fit the receiver's error over several carriers of known frequency", .width = 140,
     .joined = true},
    // Last, so that its changing text moves nothing.
    {.name = "rig_cb", .kind = ControlKind::kCheck, .caption = "Rig", .accessible = "Rig",
     .tip = "Take the receiver's dial frequency and sideband from Hamlib's rigctld once a "
            "second: Current and the sideband then follow the dial",
     .gap = 20, .initial = "false"},
    {.name = "rig_input", .kind = ControlKind::kField, .accessible = "Rig address, host:port",
     .tip = "Where rigctld listens, as host:port (rigctld's own port is 4532)", .width = 140,
     .joined = true, .key = "rig/host", .initial = "localhost:4532", .fallback = "localhost:4532"},
    {.name = "rig_label", .kind = ControlKind::kReadout,
     .tip = "The rig's dial frequency and mode, or what went wrong; a dial older than 3 s is "
            "marked stale",
     .joined = true},
}};

// While "Rig" is checked in RF mode, a RigPoller asks rigctld for the dial on
// a thread of its own; a timer brings what it found to the fields it fills
// (Current and the sideband), which are read-only meanwhile. The GUI thread
// never waits on the network. GUI thread.
class RigPanel : public ControlPanel {
  Q_OBJECT

 public:
  // A reading older than this is stale: never shown as the current dial.
  static constexpr std::chrono::seconds kStale{3};

  // The fields the rig fills, and the centre field it reads.
  RigPanel(QWidget* parent, QLineEdit* current, QComboBox* mode, QLineEdit* center);
  ~RigPanel() override;

  QCheckBox* const rig_cb;
  QLineEdit* const rig_input;
  QLabel* const rig_label;
  QLineEdit* const offset_input;
  QPushButton* const points_btn;

  // The rig is asked only in RF mode.
  void set_rf_mode(bool on);
  // Whether the rig is being asked.
  bool in_use() const { return poller_ != nullptr; }
  // "host:port" while in use; empty otherwise.
  std::string endpoint_text() const;
  // The dial of a reading no older than kStale; nothing otherwise.
  std::optional<double> fresh_dial_hz() const;
  // While in use: why Current is not the rig's dial now (a reading older than
  // kStale, or none yet after an error or kStale); nothing when it is.
  std::optional<QString> stale_reason() const;

 signals:
  void pointsRequested();

 private:
  void apply_state(bool on);
  void start();
  void stop();
  // Brings the poller's findings to the fields.
  void show_reading();
  // The RF line's rig text; shown only with something in it.
  void show_line(const QString& line);
  void mark_current(const std::optional<QString>& stale);

  QLineEdit* current_;
  QComboBox* mode_;
  QLineEdit* center_;
  bool rf_on_ = false;
  std::unique_ptr<RigPoller> poller_;
  QTimer* timer_ = nullptr;
  std::chrono::steady_clock::time_point started_;
  std::optional<QString> stale_shown_;
  bool current_marked_ = false;
};

}  // namespace quenlit
