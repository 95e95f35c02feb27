#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "base/result.h"
#include "trace/refresh.h"

class QAction;
class QSaveFile;
class QWidget;

namespace quenlit {

class SpectrumView;

// The plot's right-click menu, whose entries are also the window's shortcuts:
// copy the listed peaks (Ctrl+C), save the plot as an image (Ctrl+S), export
// the traces as CSV, freeze (F), clear the reference (Shift+F), reset Y.
// The file dialogs start in the user's documents folder; a write that fails
// says why in a message box and leaves any earlier file as it was. A trace of
// a million rows is written on a thread of its own, so that the window goes
// on meanwhile; its file appears only once whole. GUI thread.
class PlotMenu : public QObject {
  Q_OBJECT

 public:
  struct Hooks {
    std::function<void()> freeze, clear_reference, reset_y;
    // Empty where this build measures no sound files.
    std::function<void()> open_recording, close_recording;
  };
  PlotMenu(QWidget* window, SpectrumView& view, Hooks hooks);
  // Waits for exports under way: they finish their files.
  ~PlotMenu() override;

  void copy_peaks();
  void save_image();    // asks where
  void export_trace();  // asks where
  // The writes behind them, or why they failed.
  Status<QString> write_image(const QString& path);
  Status<QString> write_trace(const QString& path);
  // Starts writing the traces as they are now into `path` on a thread of its
  // own, and returns: why, when the file cannot even be begun; otherwise
  // trace_exported() tells how it ended.
  Status<QString> start_trace_export(const QString& path);
  // Exports started and not yet reported.
  int exports_under_way() const { return static_cast<int>(exports_.size()); }

  QAction* close_recording_action() const { return close_recording_; }

  // Where the file dialogs start.
  static QString start_folder();

 signals:
  // An export started by start_trace_export() has ended: `why` is empty when
  // the file is complete, the reason otherwise (and no file was made).
  void trace_exported(const QString& path, const QString& why);

 private:
  QAction* add(const char* name, const QString& text, const QKeySequence& keys,
               std::function<void()> run);
  QString ask_path(const QString& title, const QString& name, const QString& filter);
  void tell_failure(const QString& title, const QString& path, const QString& why);
  // The file for the traces, open, or why it cannot be.
  Result<std::unique_ptr<QSaveFile>, QString> begin_trace(const QString& path);
  void export_ended(std::thread::id worker, const QString& path, const QString& why);

  QWidget* window_;
  SpectrumView& view_;
  Hooks hooks_;
  std::vector<std::thread> exports_;
  QAction* close_recording_ = nullptr;
};

}  // namespace quenlit
