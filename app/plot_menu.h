#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QWidget;

namespace quenlit {

class SpectrumView;

// The plot's right-click menu, whose entries are also the window's shortcuts:
// copy the listed peaks (Ctrl+C), save the plot as an image (Ctrl+S), export
// the traces as CSV, freeze (F), clear the reference (Shift+F), reset Y.
// The file dialogs start in the user's documents folder; a write that fails
// says why in a message box and leaves any earlier file as it was. GUI thread.
class PlotMenu : public QObject {
 public:
  struct Hooks {
    std::function<void()> freeze, clear_reference, reset_y;
  };
  PlotMenu(QWidget* window, SpectrumView& view, Hooks hooks);

  void copy_peaks();
  void save_image();    // asks where
  void export_trace();  // asks where
  // The writes behind them: false, with the reason in `why`, when they fail.
  bool write_image(const QString& path, QString* why);
  bool write_trace(const QString& path, QString* why);

  // Where the file dialogs start.
  static QString start_folder();

 private:
  QAction* add(const char* name, const QString& text, const QKeySequence& keys,
               std::function<void()> run);
  QString ask_path(const QString& title, const QString& name, const QString& filter);
  void tell_failure(const QString& title, const QString& path, const QString& why);

  QWidget* window_;
  SpectrumView& view_;
  Hooks hooks_;
};

}  // namespace quenlit
