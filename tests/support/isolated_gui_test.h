#pragma once

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "support/test_screen.h"

namespace quenlit::testing {

// Runs the Qt Test object `Test` with HOME and XDG_CONFIG_HOME in a throw-away
// folder, set before Qt or QSettings first look them up, so that neither the
// machine's settings nor anything else under its home folder is read or
// written. The window's settings file is then `<folder>/Quenlit.ini`; the test
// object is built with that folder. Offscreen, the screen is a desktop's
// (use_test_screen).
template <class Test>
int run_isolated(int argc, char** argv) {
  QTemporaryDir folder;
  if (!folder.isValid()) return 2;
  const QByteArray path = QFile::encodeName(folder.path());
  qputenv("HOME", path);
  qputenv("XDG_CONFIG_HOME", path);
  use_test_screen(folder.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
  QApplication app(argc, argv);
  Test test(folder.path());
  return QTest::qExec(&test, argc, argv);
}

}  // namespace quenlit::testing
