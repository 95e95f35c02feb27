#pragma once

#include <QString>
#include <array>

class QWidget;

namespace quenlit {

// What each control says about itself: the label that names it (which
// becomes its buddy), the accessible name, and a tooltip with its unit and,
// where it has one, its shortcut.
struct ControlHelp {
  const char* control;  // objectName
  const char* caption;  // the text of the label that names it, or nullptr
  const char* name;     // accessible name, or nullptr for a readout that is its own text
  const char* tip;      // nullptr: left as the control has it
  const char* keys = nullptr;  // the shortcut, in QKeySequence's portable form
};

extern const std::array<ControlHelp, 32> kControlHelp;

// The tooltip of `control` in kControlHelp; empty for one it does not list.
QString control_tip(const char* control);

// Applies kControlHelp to the controls under `window`; entries whose control
// is absent are left out. GUI thread.
void apply_control_help(QWidget& window);

}  // namespace quenlit
