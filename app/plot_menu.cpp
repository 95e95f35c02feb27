#include "app/plot_menu.h"

#include <qcustomplot.h>

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>

#include "display/spectrum_view.h"
#include "run/run_log.h"
#include "trace/trace_export.h"

namespace quenlit {

namespace {

using Written = Status<QString>;
using SaveFile = Result<std::unique_ptr<QSaveFile>, QString>;

// Opened unbuffered, so that every write reaches the system at once and a
// failed one can say why (see write_whole).
SaveFile open_beside(const QString& path, QIODevice::OpenMode text) {
  auto file = std::make_unique<QSaveFile>(path);
  if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered | text)) {
    return SaveFile::failure(file->errorString());
  }
  return file;
}

// Synced and renamed over the target; when either fails, an earlier file of
// that name is as it was.
Written commit_whole(QSaveFile& file) {
  if (auto reason = sync_to_disk(file)) {
    file.cancelWriting();
    return Written::failure(*reason);
  }
  if (!file.commit()) return Written::failure(file.errorString());
  return Done{};
}

// The traces as CSV into an open file, committed when whole.
Written write_traces(QSaveFile& file, const Trace& live, const std::optional<Trace>& reference) {
  QString why;
  const bool written =
      write_trace_csv(live, reference ? &*reference : nullptr, [&](std::string_view piece) {
        std::optional<QString> reason = write_whole(file, piece);
        if (reason) why = *reason;
        return !reason;
      });
  if (!written) {
    file.cancelWriting();
    return Written::failure(why);
  }
  return commit_whole(file);
}

}  // namespace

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
  QAction* hold = add("hold_action", QStringLiteral("Hold"), QKeySequence(Qt::Key_H), [] {});
  hold->setCheckable(true);
  connect(hold, &QAction::toggled, this, [this](bool on) { view_.set_hold(on); });
  add("clear_hold_action", QStringLiteral("Clear hold"), QKeySequence(Qt::SHIFT | Qt::Key_H),
      [this] { view_.clear_hold(); });
  if (hooks_.open_recording) {
    auto* files = new QAction(plot);
    files->setSeparator(true);
    plot->addAction(files);
    add("open_recording_action", QStringLiteral("Open recording..."), QKeySequence::Open,
        hooks_.open_recording);
    close_recording_ = add("close_recording_action", QStringLiteral("Close recording"),
                           QKeySequence(), hooks_.close_recording);
    close_recording_->setEnabled(false);
  }
  connect(this, &PlotMenu::trace_exported, this, [this](const QString& path, const QString& why) {
    if (!why.isEmpty()) tell_failure(QStringLiteral("Export trace"), path, why);
  });
}

PlotMenu::~PlotMenu() {
  for (std::thread& worker : exports_) worker.join();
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
  // Cleaned, as "//Documents" with HOME unset.
  const QString documents =
      QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
  return !documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath();
}

void PlotMenu::copy_peaks() {
  const ListedPeaks& listed = view_.listed();
  QGuiApplication::clipboard()->setText(
      QString::fromStdString(peaks_copy_text(listed.texts, listed.peaks, listed.unit)));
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
  if (const Status<QString> written = write_image(path); !written) {
    tell_failure(title, path, written.error());
  }
}

void PlotMenu::export_trace() {
  const QString title = QStringLiteral("Export trace");
  const QString path =
      ask_path(title, QStringLiteral("quenlit-trace-%1.csv"), QStringLiteral("CSV files (*.csv)"));
  if (path.isEmpty()) return;
  if (const Status<QString> begun = start_trace_export(path); !begun) {
    tell_failure(title, path, begun.error());
  }
}

// QSaveFile writes beside the target and renames at the end: a failure leaves
// an earlier file of that name as it was. The image is encoded first, so that
// a write that fails says why, where the encoder would only say that it failed.
// A waterfall on show is part of the picture, under the plot as on screen.
Status<QString> PlotMenu::write_image(const QString& path) {
  QCustomPlot* plot = view_.plot();
  QPixmap picture = plot->toPixmap(plot->width(), plot->height());
  if (QCustomPlot* waterfall = view_.waterfall().plot(); view_.waterfall().shown()) {
    const QPixmap below = waterfall->toPixmap(waterfall->width(), waterfall->height());
    QPixmap both(std::max(picture.width(), below.width()), picture.height() + below.height());
    both.fill(Qt::black);
    QPainter painter(&both);
    painter.drawPixmap(0, 0, picture);
    painter.drawPixmap(0, picture.height(), below);
    painter.end();
    picture = both;
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!picture.save(&buffer, "PNG")) {
    return Written::failure(QStringLiteral("the image could not be encoded"));
  }
  SaveFile file = open_beside(path, {});
  if (!file) return Written::failure(file.error());
  if (auto reason = write_whole(**file, std::string_view(png.constData(), png.size()))) {
    file.value()->cancelWriting();
    return Written::failure(*reason);
  }
  return commit_whole(**file);
}

Result<std::unique_ptr<QSaveFile>, QString> PlotMenu::begin_trace(const QString& path) {
  if (!view_.current_trace().x) return SaveFile::failure(QStringLiteral("there is no trace yet"));
  return open_beside(path, QIODevice::Text);
}

Status<QString> PlotMenu::write_trace(const QString& path) {
  SaveFile file = begin_trace(path);
  if (!file) return Written::failure(file.error());
  return write_traces(**file, view_.current_trace(), view_.reference());
}

// The traces are shared, never changed: the view replaces them rather than
// writing into them, so the writer reads them as they were when asked.
Status<QString> PlotMenu::start_trace_export(const QString& path) {
  SaveFile begun = begin_trace(path);
  if (!begun) return Written::failure(begun.error());
  std::unique_ptr<QSaveFile> file = std::move(begun).value();
  file->moveToThread(nullptr);  // the writer's from here on
  exports_.emplace_back([this, path, file = std::move(file), live = view_.current_trace(),
                         reference = view_.reference()] {
    const Written written = write_traces(*file, live, reference);
    const QString failure = written ? QString() : written.error();
    QMetaObject::invokeMethod(
        this, [this, path, failure, id = std::this_thread::get_id()] {
          export_ended(id, path, failure);
        },
        Qt::QueuedConnection);
  });
  return Done{};
}

void PlotMenu::export_ended(std::thread::id worker, const QString& path, const QString& why) {
  const auto it = std::find_if(exports_.begin(), exports_.end(),
                               [worker](const std::thread& t) { return t.get_id() == worker; });
  if (it != exports_.end()) {
    it->join();
    exports_.erase(it);
  }
  emit trace_exported(path, why);
}

}  // namespace quenlit
