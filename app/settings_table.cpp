#include "app/settings_table.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSlider>
#include <QStringList>
#include <QTemporaryFile>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace quenlit {

namespace {

// A text as the INI file can hold it, so that it reads back the same after the
// next save. Byte-order marks go wherever they stand: the reader drops one at the
// start of a value or after an escaped character and keeps the rest. An escape
// can make half a surrogate pair, which the writer cannot store: it becomes U+FFFD.
QString storable(QString text) {
  text.remove(QChar(0xFEFF));
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      ++i;
    } else if (text[i].isSurrogate()) {
      text[i] = QChar::ReplacementCharacter;
    }
  }
  return text;
}

// Text settings written by hand may hold commas, which the INI reader turns into a list.
QString stored_text(const QSettings& s, const char* key, const QString& fallback) {
  const QVariant v = s.value(QString::fromLatin1(key), fallback);
  return storable(v.typeId() == QMetaType::QStringList ? v.toStringList().join(QLatin1Char(','))
                                                       : v.toString());
}

// Whole numbers only, held within the control's range; anything else falls
// back to the default.
int stored_int(const QSettings& s, const SettingSpec& entry) {
  const int fallback = QString::fromLatin1(entry.fallback).toInt();
  const QString text = stored_text(s, entry.key, QString()).trimmed();
  static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
  if (!whole.match(text).hasMatch()) return fallback;
  bool ok = false;
  const qlonglong v = text.toLongLong(&ok);
  if (!ok) return text.startsWith(QLatin1Char('-')) ? entry.lo : entry.hi;  // beyond 64 bits
  return static_cast<int>(std::clamp<qlonglong>(v, entry.lo, entry.hi));
}

QWidget& control_in(const QWidget& window, const SettingSpec& entry) {
  auto* w = window.findChild<QWidget*>(QString::fromLatin1(entry.control));
  if (!w) qFatal("no control %s", entry.control);
  return *w;
}

// Why QSettings could not write `path`, found the way it tries: the file
// itself opened for writing when it exists, else a new file beside it (the
// folder made first), which also stands for the lock file it needs there.
QString write_problem(const QString& path) {
  const QFileInfo info(path);
  if (info.exists()) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return file.errorString();
  }
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(info.absolutePath().toStdU16String()),
                                      ec);
  if (ec) return QString::fromStdString(ec.message());
  QTemporaryFile probe(QDir(info.absolutePath()).filePath(QStringLiteral("probe")));
  if (!probe.open()) return probe.errorString();
  return QStringLiteral("the file cannot be written");
}

}  // namespace

QVariant read_setting(const QSettings& settings, const SettingSpec& entry) {
  const QString fallback = QString::fromLatin1(entry.fallback);
  switch (entry.kind) {
    case SettingKind::kSlider:
      return stored_int(settings, entry);
    case SettingKind::kFlag:
      return stored_text(settings, entry.key, fallback).toLower() == QLatin1String("true");
    case SettingKind::kText:
    case SettingKind::kChoice:
      break;
  }
  return stored_text(settings, entry.key, fallback);
}

QVariant control_value(const QWidget& control, SettingKind kind) {
  switch (kind) {
    case SettingKind::kSlider:
      return static_cast<const QSlider&>(control).value();
    case SettingKind::kText:
      return static_cast<const QLineEdit&>(control).text();
    case SettingKind::kFlag:
      return static_cast<const QCheckBox&>(control).isChecked();
    case SettingKind::kChoice:
      break;
  }
  return static_cast<const QComboBox&>(control).currentText();
}

void set_control_value(QWidget& control, SettingKind kind, const QVariant& value) {
  switch (kind) {
    case SettingKind::kSlider:
      static_cast<QSlider&>(control).setValue(value.toInt());
      return;
    case SettingKind::kText:
      static_cast<QLineEdit&>(control).setText(value.toString());
      return;
    case SettingKind::kFlag:
      static_cast<QCheckBox&>(control).setChecked(value.toBool());
      return;
    case SettingKind::kChoice: {
      auto& box = static_cast<QComboBox&>(control);
      const int i = box.findText(value.toString(), Qt::MatchExactly | Qt::MatchCaseSensitive);
      if (i >= 0) box.setCurrentIndex(i);
      return;
    }
  }
}

void load_settings(const QSettings& settings, QWidget& window) {
  for (const SettingSpec& entry : kSettings) {
    set_control_value(control_in(window, entry), entry.kind, read_setting(settings, entry));
  }
}

std::optional<QString> save_settings(QSettings& settings, const QWidget& window) {
  for (const SettingSpec& entry : kSettings) {
    settings.setValue(QString::fromLatin1(entry.key),
                      control_value(control_in(window, entry), entry.kind));
  }
  return flush_settings(settings);
}

std::optional<QString> flush_settings(QSettings& settings) {
  settings.sync();
  // A format error is one met while reading, which the write then mended.
  if (settings.status() != QSettings::AccessError) return std::nullopt;
  return QDir::toNativeSeparators(settings.fileName()) + QStringLiteral(": ") +
         write_problem(settings.fileName());
}

}  // namespace quenlit
