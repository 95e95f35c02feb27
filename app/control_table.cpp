/*
 * Scans the control tables in order for a row by name and turns a row's stored text into the
 * strings shown on screen.
 */
#include "app/control_table.h"

#include <QKeySequence>
#include <cstring>

namespace quenlit {

const ControlSpec& control_spec(const char* name) {
  for (std::span<const ControlSpec> table : kControlTables) {
    for (const ControlSpec& desc : table) {
      if (std::strcmp(desc.name, name) == 0) return desc;
    }
  }
  qFatal("no control %s", name);
}

QString ui_text(const char* latin1) { return latin1 ? QString::fromUtf8(latin1) : QString(); }

QString control_tip(const ControlSpec& desc) {
  QString tip = ui_text(desc.tip);
  // A shortcut alone adds nothing: without tip text the result stays a null string.
  if (desc.tip && desc.keys) {
    tip += QStringLiteral(" (%1)").arg(
        QKeySequence(QString::fromLatin1(desc.keys)).toString(QKeySequence::NativeText));
  }
  return tip;
}

QString control_tip(const char* name) { return control_tip(control_spec(name)); }

}  // namespace quenlit
