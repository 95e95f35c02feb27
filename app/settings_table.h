#pragma once

#include <QSettings>
#include <QVariant>
#include <QWidget>
#include <array>
#include <optional>
#include <span>

#include "app/control_table.h"

namespace quenlit {

// How a stored value is read and which control holds it.
enum class SettingKind {
  kSlider,  // integer, held within [lo, hi]; not a whole number: the default
  kText,    // a text field's text, as typed
  kFlag,    // check box: on exactly when the stored text, lowered, is "true"
  kChoice,  // combo box: the entry with exactly that text; none: left as it is
};

struct SettingSpec {
  const char* key;      // in the INI file
  const char* control;  // the control's objectName
  SettingKind kind;
  const char* initial;   // the control's value before the settings are applied
  const char* fallback;  // the value when the key is absent
  int lo = 0, hi = 0;    // sliders only
};

constexpr SettingKind setting_kind(ControlKind kind) {
  switch (kind) {
    case ControlKind::kSlider:
      return SettingKind::kSlider;
    case ControlKind::kCheck:
      return SettingKind::kFlag;
    case ControlKind::kCombo:
      return SettingKind::kChoice;
    default:
      return SettingKind::kText;
  }
}

// The stored part of a control's row.
constexpr SettingSpec setting_spec(const ControlSpec& c) {
  return {c.key, c.name, setting_kind(c.kind), c.initial, c.fallback, c.lo, c.hi};
}

constexpr std::size_t stored_count() {
  std::size_t n = 0;
  for (std::span<const ControlSpec> table : kControlTables) {
    for (const ControlSpec& c : table) n += c.key != nullptr;
  }
  return n;
}

// Every stored setting, in the order of the control tables, which is the order
// they are read and written.
inline constexpr std::array<SettingSpec, stored_count()> kSettings = [] {
  std::array<SettingSpec, stored_count()> out{};
  std::size_t n = 0;
  for (std::span<const ControlSpec> table : kControlTables) {
    for (const ControlSpec& c : table) {
      if (c.key) out[n++] = setting_spec(c);
    }
  }
  return out;
}();

// The stored value as the control takes it: int for sliders (held within
// range), QString for texts and choices, bool for flags.
QVariant read_setting(const QSettings& settings, const SettingSpec& entry);

// A control's value as it is stored (int, QString or bool), and the reverse.
QVariant control_value(const QWidget& control, SettingKind kind);
void set_control_value(QWidget& control, SettingKind kind, const QVariant& value);

// Applies every stored setting to the controls under `window`, found by their
// objectNames, in table order.
void load_settings(const QSettings& settings, QWidget& window);
// Writes every setting in table order and flushes the file at once. Nothing
// when the file took them; otherwise the file's path and the system's reason
// ("<path>: Is a directory"), since QSettings itself tells only that it failed.
std::optional<QString> save_settings(QSettings& settings, const QWidget& window);
// Flushes what was written to the file; the same answer as save_settings.
std::optional<QString> flush_settings(QSettings& settings);

}  // namespace quenlit
