#include <QApplication>
#include <QIcon>

#include "app/audio_analyzer.h"
#include "capture/allocator.h"
#include "capture/portaudio_backend.h"
#include "run/run_log.h"

int main(int argc, char* argv[]) {
  quenlit::keep_large_blocks_mapped();
  quenlit::ignore_file_size_signal();
  quenlit::PortAudioSystem portaudio;  // ready before the first device query
  QApplication app(argc, argv);
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/quenlit/icon.png")));
  // Lets Wayland compositors match the window to the desktop entry and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral(QUENLIT_APP_ID));
  int rc = 0;
  {
    quenlit::AudioAnalyzer window;
    window.show();
    rc = app.exec();
    // No capture callback may run against the window once it is gone.
    window.stop_stream();
  }
  return rc;
}
