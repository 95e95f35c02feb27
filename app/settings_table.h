#pragma once

#include <QSettings>
#include <QVariant>
#include <QWidget>
#include <array>
#include <optional>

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

// Every stored setting, in the order they are read and written. New keys go at
// the end: a file of an older version lacks them and gets their fallbacks.
inline constexpr std::array<SettingSpec, 14> kSettings{{
    {"fft_val", "fft_slider", SettingKind::kSlider, "18", "18", 10, 21},
    {"center_hz", "center_input", SettingKind::kText, "500", "500"},
    {"span_hz", "span_input", SettingKind::kText, "100", "10"},
    {"rf_cal", "rf_check", SettingKind::kFlag, "false", "false"},
    {"nrf", "nrf_input", SettingKind::kText, "5000", "5000"},
    {"drf", "drf_input", SettingKind::kText, "5000", "5000"},
    {"crf", "crf_input", SettingKind::kText, "540", "540"},
    {"mode", "mode_box", SettingKind::kChoice, "LSB", "LSB"},
    {"num_peaks", "num_peaks_slider", SettingKind::kSlider, "10", "10", 1, 30},
    {"avg_val", "avg_slider", SettingKind::kSlider, "10", "10", 1, 100},
    {"auto_y", "auto_y_cb", SettingKind::kFlag, "false", "false"},
    {"vert_labels", "vert_labels_cb", SettingKind::kFlag, "false", "false"},
    {"exact_peaks", "exact_cb", SettingKind::kFlag, "false", "false"},
    {"clock_ppm", "ppm_input", SettingKind::kText, "0", "0"},
}};

// The setting of a control, by its objectName; stops the program for an unknown one.
const SettingSpec& setting_of(const char* control);

// The stored value as the control takes it: int for sliders (held within
// range), QString for texts and choices, bool for flags.
QVariant read_setting(const QSettings& settings, const SettingSpec& entry);

// A control's value as it is stored (int, QString or bool), and the reverse.
QVariant control_value(const QWidget& control, SettingKind kind);
void set_control_value(QWidget& control, SettingKind kind, const QVariant& value);

// Applies every stored setting to the controls under `window`, in table order.
void load_settings(const QSettings& settings, QWidget& window);
// Writes every setting in table order and flushes the file at once. Nothing
// when the file took them; otherwise the file's path and the system's reason
// ("<path>: Is a directory"), since QSettings itself tells only that it failed.
std::optional<QString> save_settings(QSettings& settings, const QWidget& window);

}  // namespace quenlit
