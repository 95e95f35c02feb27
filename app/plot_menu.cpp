#include "app/plot_menu.h"

#include <qcustomplot.h>

#include <QAction>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSaveFile>
#include <QStandardPaths>

#include "display/spectrum_view.h"
#include "trace/trace_export.h"

namespace quenlit {

PlotMenu::PlotMenu(QWidget* window, SpectrumView& view, Hooks hooks)
    : QObject(window), window_(window), view_(view), hooks_(std::move(hooks)) {
  QCustomPlot* plot = view_.plot();
  plot->setContextMenuPolicy(Qt::ActionsContextMenu);
  // A click on the plot takes the focus from the fields, so that F freezes
  // rather than typing an F.
  plot->setFocusPolicy(Qt::ClickFocus);
  add("copy_peaks_action", QStringLiteral("Copy peaks"), QKeySequence::Copy,
      [this] { copy_peaks(); });
  add("save_image_action", QStringLiteral("Save image..."), QKeySequence::Save,
      [this] { save_image(); });
  add("export_trace_action", QStringLiteral("Export trace..."), QKeySequence(),
      [this] { export_trace(); });
  auto* separator = new QAction(plot);
  separator->setSeparator(true);
  plot->addAction(separator);
  add("freeze_action", QStringLiteral("Freeze"), QKeySequence(Qt::Key_F), hooks_.freeze);
  add("clear_reference_action", QStringLiteral("Clear reference"),
      QKeySequence(Qt::SHIFT | Qt::Key_F), hooks_.clear_reference);
  add("reset_y_action", QStringLiteral("Reset Y"), QKeySequence(), hooks_.reset_y);
}

QAction* PlotMenu::add(const char* name, const QString& text, const QKeySequence& keys,
                       std::function<void()> run) {
  QCustomPlot* plot = view_.plot();
  auto* action = new QAction(text, plot);
  action->setObjectName(QString::fromLatin1(name));
  action->setShortcut(keys);
  // Anywhere in the window; a field with the focus keeps its own keys
  // (Ctrl+C copies its text, F types an F).
  action->setShortcutContext(Qt::WindowShortcut);
  action->setShortcutVisibleInContextMenu(true);
  connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
  plot->addAction(action);
  return action;
}

QString PlotMenu::start_folder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return !documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath();
}

void PlotMenu::copy_peaks() {
  const ListedPeaks& listed = view_.listed();
  QGuiApplication::clipboard()->setText(
      QString::fromStdString(peaks_copy_text(listed.texts, listed.peaks, listed.rf_mode)));
}

QString PlotMenu::ask_path(const QString& title, const QString& name, const QString& filter) {
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  const QString suggested = QDir(start_folder()).filePath(name.arg(stamp));
  return QFileDialog::getSaveFileName(window_, title, suggested, filter);
}

void PlotMenu::tell_failure(const QString& title, const QString& path, const QString& why) {
  QMessageBox::warning(window_, title,
                       QStringLiteral("Could not write %1: %2").arg(QDir::toNativeSeparators(path), why));
}

void PlotMenu::save_image() {
  const QString title = QStringLiteral("Save image");
  const QString path =
      ask_path(title, QStringLiteral("quenlit-plot-%1.png"), QStringLiteral("PNG images (*.png)"));
  if (path.isEmpty()) return;
  QString why;
  if (!write_image(path, &why)) tell_failure(title, path, why);
}

void PlotMenu::export_trace() {
  const QString title = QStringLiteral("Export trace");
  const QString path =
      ask_path(title, QStringLiteral("quenlit-trace-%1.csv"), QStringLiteral("CSV files (*.csv)"));
  if (path.isEmpty()) return;
  QString why;
  if (!write_trace(path, &why)) tell_failure(title, path, why);
}

// QSaveFile writes beside the target and renames at the end: a failure leaves
// an earlier file of that name as it was.
bool PlotMenu::write_image(const QString& path, QString* why) {
  QCustomPlot* plot = view_.plot();
  const QPixmap picture = plot->toPixmap(plot->width(), plot->height());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    *why = file.errorString();
    return false;
  }
  if (!picture.save(&file, "PNG")) {
    *why = file.error() != QFileDevice::NoError ? file.errorString()
                                                : QStringLiteral("the image could not be encoded");
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    *why = file.errorString();
    return false;
  }
  return true;
}

bool PlotMenu::write_trace(const QString& path, QString* why) {
  const Trace live = view_.current_trace();
  if (!live.x) {
    *why = QStringLiteral("there is no trace yet");
    return false;
  }
  const std::optional<Trace>& reference = view_.reference();
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
    *why = file.errorString();
    return false;
  }
  const bool written = write_trace_csv(live, reference ? &*reference : nullptr, [&](std::string_view piece) {
    return file.write(piece.data(), static_cast<qint64>(piece.size())) == static_cast<qint64>(piece.size());
  });
  if (!written) {
    *why = file.errorString();
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    *why = file.errorString();
    return false;
  }
  return true;
}

}  // namespace quenlit
