#pragma once

#include <QLabel>
#include <QStringList>
#include <QWidget>

#include "base/result.h"

namespace quenlit::testing {

// A control of the window by its objectName; a missing one ends the test program.
template <class W>
W* control(const QWidget& window, const char* name) {
  auto* w = window.findChild<W*>(QString::fromLatin1(name));
  if (!w) qFatal("the window has no control %s", name);
  return w;
}

// The texts listed after "PEAKS (by Amp): "; a line that is no status line
// gives one entry saying so, which no expected list contains.
inline QStringList status_entries(const QString& line) {
  const QString prefix = QStringLiteral("PEAKS (by Amp): ");
  if (!line.startsWith(prefix)) return {QStringLiteral("<no status line: %1>").arg(line)};
  const QString rest = line.mid(prefix.size());
  return rest.isEmpty() ? QStringList{} : rest.split(QStringLiteral(" | "));
}

// Why a write of the window failed; empty when it did not.
inline QString why_not(const Status<QString>& written) {
  return written ? QString() : written.error();
}

inline QStringList status_entries(const QWidget& window) {
  return status_entries(control<QLabel>(window, "peak_label")->text());
}

}  // namespace quenlit::testing
