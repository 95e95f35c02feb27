// Any text as the settings file: reading it never fails, every control ends in
// range, and saving the controls and loading that file again gives the same
// controls.
//
// scripts/fuzz.sh runs it with -detect_leaks=0: Qt keeps parsed settings files
// by name, so every input changes the heap and a leak check would run after
// each one (ten times slower); the check at exit still runs. And with
// -max_len=4096: Qt's reader of "@Variant(" values recurses once per level and
// overflows the stack some thousands of levels deep, which the program never
// writes; 4 KB holds a few hundred. And with ASAN_OPTIONS=allocator_may_return_null=1
// (see the script) and TMPDIR in memory.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QSlider>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/settings_table.h"

namespace {

using quenlit::kSettings;
using quenlit::SettingKind;
using quenlit::SettingSpec;

QString latin1(const char* s) { return QString::fromLatin1(s); }

const QStringList& modes() {
  static const QStringList entries{QStringLiteral("LSB"), QStringLiteral("USB")};
  return entries;
}

// Puts the controls back to the values they hold before the settings are applied.
void reset_controls(QWidget& window) {
  for (const SettingSpec& setting : kSettings) {
    QWidget* control = window.findChild<QWidget*>(latin1(setting.control));
    switch (setting.kind) {
      case SettingKind::kSlider:
        static_cast<QSlider*>(control)->setValue(latin1(setting.initial).toInt());
        break;
      case SettingKind::kText:
        static_cast<QLineEdit*>(control)->setText(latin1(setting.initial));
        break;
      case SettingKind::kFlag:
        static_cast<QCheckBox*>(control)->setChecked(latin1(setting.initial) ==
                                                     QLatin1String("true"));
        break;
      case SettingKind::kChoice:
        static_cast<QComboBox*>(control)->setCurrentText(latin1(setting.initial));
        break;
    }
  }
}

// The stored controls as the window builds them. Built once and reset
// for every input: building them costs twice as much as all the rest.
QWidget* make_controls() {
  auto* window = new QWidget();
  for (const SettingSpec& setting : kSettings) {
    QWidget* control = nullptr;
    switch (setting.kind) {
      case SettingKind::kSlider: {
        auto* slider = new QSlider(Qt::Horizontal, window);
        slider->setRange(setting.lo, setting.hi);
        control = slider;
        break;
      }
      case SettingKind::kText:
        control = new QLineEdit(window);
        break;
      case SettingKind::kFlag:
        control = new QCheckBox(window);
        break;
      case SettingKind::kChoice: {
        auto* box = new QComboBox(window);
        box->addItems(modes());
        control = box;
        break;
      }
    }
    control->setObjectName(latin1(setting.control));
  }
  return window;
}

QWidget& control(const QWidget& window, const SettingSpec& setting) {
  return *window.findChild<QWidget*>(latin1(setting.control));
}

[[noreturn]] void fail(const SettingSpec& setting, const char* what, const QVariant& a,
                       const QVariant& b = {}) {
  std::fprintf(stderr, "settings_fuzz: %s: %s (%s | %s)\n", setting.key, what,
               qPrintable(a.toString().left(200)), qPrintable(b.toString().left(200)));
  std::abort();
}

// What the control must show after loading `stored`, the value read for it.
void check_loaded(const SettingSpec& setting, const QVariant& stored, const QWidget& window) {
  const QVariant shown = quenlit::control_value(control(window, setting), setting.kind);
  switch (setting.kind) {
    case SettingKind::kSlider:
      if (stored.typeId() != QMetaType::Int) fail(setting, "not read as an int", stored);
      if (stored.toInt() < setting.lo || stored.toInt() > setting.hi)
        fail(setting, "out of range", stored);
      if (shown != stored) fail(setting, "slider differs from the stored value", shown, stored);
      return;
    case SettingKind::kText: {
      if (stored.typeId() != QMetaType::QString) fail(setting, "not read as text", stored);
      const int room = static_cast<const QLineEdit&>(control(window, setting)).maxLength();
      if (shown.toString() != stored.toString().left(room))
        fail(setting, "field differs from the stored text", shown, stored);
      return;
    }
    case SettingKind::kFlag:
      if (stored.typeId() != QMetaType::Bool) fail(setting, "not read as a flag", stored);
      if (shown != stored) fail(setting, "check box differs from the stored flag", shown, stored);
      return;
    case SettingKind::kChoice: {
      if (stored.typeId() != QMetaType::QString) fail(setting, "not read as text", stored);
      const QString expected =
          modes().contains(stored.toString()) ? stored.toString() : latin1(setting.initial);
      if (shown.toString() != expected) fail(setting, "wrong entry chosen", shown, stored);
      return;
    }
  }
}

QTemporaryDir* scratch = nullptr;
QWidget* loaded = nullptr;    // from the input
QWidget* reloaded = nullptr;  // from the file saved from `loaded`

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt takes options of its own out of argv: give it a copy without libFuzzer's.
  static int argc = 1;
  static char name[] = "settings_fuzz";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
  // Saving syncs every file to disk: scripts/fuzz.sh points TMPDIR at memory.
  scratch = new QTemporaryDir();
  if (!scratch->isValid()) qFatal("no temporary folder");
  loaded = make_controls();
  reloaded = make_controls();
  // Qt's objects go before the leak check at exit, and the folder with them.
  std::atexit([] {
    delete loaded;
    delete reloaded;
    delete scratch;
    delete qApp;
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Fresh names every time: QSettings keeps parsed files by name and would
  // serve an earlier input of the same size and time stamp.
  static std::uint64_t run = 0;
  ++run;
  const QString input = scratch->filePath(QStringLiteral("in-%1.ini").arg(run));
  const QString saved = scratch->filePath(QStringLiteral("saved-%1.ini").arg(run));
  const QString reread = scratch->filePath(QStringLiteral("reread-%1.ini").arg(run));
  {
    QFile file(input);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) !=
            static_cast<qint64>(size))
      qFatal("cannot write %s", qPrintable(input));
  }

  reset_controls(*loaded);
  {
    const QSettings stored(input, QSettings::IniFormat);
    quenlit::load_settings(stored, *loaded);
    for (const SettingSpec& setting : kSettings)
      check_loaded(setting, quenlit::read_setting(stored, setting), *loaded);
  }
  {
    QSettings out(saved, QSettings::IniFormat);
    quenlit::save_settings(out, *loaded);
    if (out.status() != QSettings::NoError) qFatal("cannot save %s", qPrintable(saved));
  }
  // Under another name the file is parsed again rather than taken from Qt's cache.
  if (!QFile::rename(saved, reread)) qFatal("cannot rename %s", qPrintable(saved));
  reset_controls(*reloaded);
  {
    const QSettings again(reread, QSettings::IniFormat);
    quenlit::load_settings(again, *reloaded);
  }
  for (const SettingSpec& setting : kSettings) {
    const QVariant before = quenlit::control_value(control(*loaded, setting), setting.kind);
    const QVariant after = quenlit::control_value(control(*reloaded, setting), setting.kind);
    if (before != after) fail(setting, "differs after saving and loading", before, after);
  }
  QFile::remove(input);
  QFile::remove(reread);
  return 0;
}
