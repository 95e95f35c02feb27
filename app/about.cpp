/*
 * Builds the About box's text by gathering one string per line and joining them with HTML line
 * breaks, mixing build-time constants with versions asked of the libraries.
 */
#include "app/about.h"

#include <qcustomplot.h>

#include <QStringList>
#include <QtGlobal>

#include "capture/portaudio_backend.h"
#include "dsp/frame_transform.h"

namespace quenlit {

QString about_text() {
  // Keeps inserted values from being read as markup; quotes are escaped too, so the website value
  // cannot end its href attribute early.
  const auto esc = [](const QString& s) { return s.toHtmlEscaped(); };
  QStringList lines;
  lines << QStringLiteral("by ") + esc(QStringLiteral(QUENLIT_AUTHOR))
        << esc(QStringLiteral(QUENLIT_CONTACT))
        << QStringLiteral("<a href=\"%1\">Website</a>").arg(esc(QStringLiteral(QUENLIT_WEBSITE)))
        << QString()
        << QStringLiteral("Quenlit %1").arg(esc(QStringLiteral(QUENLIT_VERSION)))
        << QStringLiteral("Licence: GNU General Public License, version 3 or later")
        << QStringLiteral("Qt %1").arg(esc(QString::fromLatin1(qVersion())))
        << QStringLiteral("PortAudio %1").arg(esc(QString::fromStdString(audio_library_version())))
        << QStringLiteral("FFTW %1").arg(esc(QString::fromStdString(fft_library_version())))
        // A header-only version: the library exports none at run time.
        << QStringLiteral("QCustomPlot %1").arg(esc(QStringLiteral(QCUSTOMPLOT_VERSION_STR)));
  // The empty entry in the list becomes a blank line between the link and the versions.
  return lines.join(QStringLiteral("<br>"));
}

}  // namespace quenlit
