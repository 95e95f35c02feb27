#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSize>
#include <QString>

namespace quenlit::testing {

// Qt's offscreen platform shows one 800x800 screen unless told otherwise; the
// window sizes itself to its screen, so tests and screenshots give it a
// desktop of their own: `size`, or QUENLIT_TEST_SCREEN ("1366x768") when set.
// The screen is described in a file in `folder`. Call before the QApplication
// exists; leaves any platform but the bare "offscreen" alone.
inline void use_test_screen(const QString& folder, QSize size = QSize(1920, 1080)) {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (!platform.isEmpty() && platform != "offscreen") return;
  const QList<QByteArray> wanted = qgetenv("QUENLIT_TEST_SCREEN").split('x');
  if (wanted.size() == 2 && wanted[0].toInt() > 0 && wanted[1].toInt() > 0) {
    size = QSize(wanted[0].toInt(), wanted[1].toInt());
  }
  const QString path = folder + QStringLiteral("/offscreen-screen.json");
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", qPrintable(path));
  file.write(QStringLiteral("{\"screens\": [{\"name\": \"test\", \"x\": 0, \"y\": 0, \"width\": %1, "
                            "\"height\": %2, \"logicalDpi\": 96, \"dpr\": 1.0}]}\n")
                 .arg(size.width())
                 .arg(size.height())
                 .toUtf8());
  file.close();
#ifdef Q_OS_WIN
  // Qt splits the platform's arguments at every ':', a drive's included: the
  // file goes by its path from the current folder, which needs no drive when
  // both are on one (Wine: scripts/check-windows.sh puts TEMP on the build's).
  const QString argument = QDir::current().relativeFilePath(path);
  if (argument.contains(QLatin1Char(':'))) {
    qWarning("use_test_screen: %s is on another drive than the current folder: "
             "the offscreen screen keeps its default size", qPrintable(path));
    return;
  }
#else
  const QString argument = path;
#endif
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(argument));
}

}  // namespace quenlit::testing
