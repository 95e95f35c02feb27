#pragma once

#include <QString>
#include <array>
#include <span>

namespace quenlit {

enum class ControlKind {
  kCombo,     // combo box
  kReadout,   // label showing a value; its text is its own name
  kSlider,    // horizontal slider over [lo, hi]
  kProgress,  // progress bar over [lo, hi]
  kField,     // one-line text field
  kCheck,     // check box
  kButton,    // push button
  kToggle,    // push button that stays down
  kFrame,     // container of the rows marked `framed` after it; hidden at start
  kStatus,    // a status line or plot made elsewhere; described here only
};

// One control: how it is built, how it describes itself and how it is stored.
struct ControlSpec {
  const char* name;  // objectName, also the window's name for it
  ControlKind kind;
  // A field's, combo box's or slider's label, placed before it as its buddy;
  // a check box's or button's own text; a readout's first text.
  const char* caption = nullptr;
  const char* accessible = nullptr;  // nullptr: a readout that is its own text
  const char* tip = nullptr;         // nullptr: left as the control has it
  const char* keys = nullptr;        // its shortcut, in QKeySequence's portable form
  int width = 0;                     // fixed width in pixels; 0: its own
  int gap = 0;                       // extra room before it, in pixels
  bool joined = false;               // never parted from the control before it
  bool framed = false;               // inside the frame before it
  const char* choices = nullptr;     // a combo box's entries, '|' between them
  const char* key = nullptr;         // its settings key; nullptr: not stored
  const char* initial = nullptr;     // its value before the settings are applied
  const char* fallback = nullptr;    // its value when the key is absent
  int lo = 0, hi = 0;                // sliders and progress bars
};

// The input: device, frame length and its readout, frame progress, and a
// recording measured in the device's place.
inline constexpr std::array<ControlSpec, 8> kInputControls{{
    {.name = "device_box", .kind = ControlKind::kCombo, .caption = "Device:", .accessible = "Input device",
     .tip = "The audio input to analyse, captured in mono at the device's own rate"},
    {.name = "res_label", .kind = ControlKind::kReadout, .caption = "FFT: 262,144",
     .tip = "Frame length in samples, bin width in Hz and the time one frame takes to capture, "
            "in s"},
    {.name = "fft_slider", .kind = ControlKind::kSlider, .accessible = "Frame length",
     .tip = "Frame length, 2^10 (1,024) to 2^21 (2,097,152) samples: longer frames give finer "
            "bins and take longer to fill",
     .width = 500, .joined = true, .key = "fft_val", .initial = "18", .fallback = "18", .lo = 10, .hi = 21},
    {.name = "prog_bar", .kind = ControlKind::kProgress, .accessible = "Frame progress",
     .tip = "How much of the current frame is captured; it moves for frames of 1.5 s or more",
     .width = 100, .lo = 0, .hi = 100},
    // Shown only while a recording is measured.
    {.name = "file_frame", .kind = ControlKind::kFrame, .joined = true},
    {.name = "file_label", .kind = ControlKind::kReadout,
     .tip = "The recording measured in place of the device: its name, the position in it and "
            "its length in s, and how it ended",
     .framed = true},
    {.name = "channel_box", .kind = ControlKind::kCombo, .caption = "Channel:",
     .accessible = "Channel of the recording", .tip = "The channel of the recording to measure",
     .framed = true},
    {.name = "speed_box", .kind = ControlKind::kCombo, .accessible = "Replay speed",
     .tip = "Fast measures the recording as fast as the machine can; Real time at its own pace",
     .framed = true, .choices = "Fast|Real time", .initial = "Fast"},
}};

// The analysed window: its centre and half-width, the RF axis and the clock.
inline constexpr std::array<ControlSpec, 10> kWindowControls{{
    {.name = "center_input", .kind = ControlKind::kField, .caption = "Center (Hz):",
     .accessible = "Center frequency in Hz",
     .tip = "Audio frequency in Hz at the middle of the view; in RF mode, the audio frequency at "
            "which the receiver's Current kHz appears",
     .width = 60, .key = "center_hz", .initial = "500", .fallback = "500"},
    {.name = "span_input", .kind = ControlKind::kField, .caption = "+/-:", .accessible = "Half-width in Hz",
     .tip = "Half-width of the view in Hz, also in RF mode: the view runs from the center minus "
            "this to the center plus this",
     .width = 60, .key = "span_hz", .initial = "100", .fallback = "10"},
    {.name = "rf_check", .kind = ControlKind::kCheck, .caption = "RF Calibration",
     .accessible = "RF calibration",
     .tip = "Label the axis in kHz of the radio frequency that a receiver in LSB or USB turned "
            "into this audio, corrected by a calibration",
     .gap = 20, .key = "rf_cal", .initial = "false", .fallback = "false"},
    {.name = "cal_frame", .kind = ControlKind::kFrame, .joined = true},
    {.name = "nrf_input", .kind = ControlKind::kField, .caption = "Nominal (kHz):",
     .accessible = "Nominal frequency in kHz",
     .tip = "The true frequency of a reference signal, in kHz", .width = 60, .framed = true,
     .key = "nrf", .initial = "5000", .fallback = "5000"},
    {.name = "drf_input", .kind = ControlKind::kField, .caption = "Deviated (kHz):",
     .accessible = "Deviated frequency in kHz",
     .tip = "The frequency, in kHz, at which the receiver shows that reference signal",
     .width = 60, .framed = true, .key = "drf", .initial = "5000", .fallback = "5000"},
    {.name = "crf_input", .kind = ControlKind::kField, .caption = "Current (kHz):",
     .accessible = "Current frequency in kHz",
     .tip = "The receiver's dial frequency now, in kHz: the middle of the RF view", .width = 60,
     .framed = true, .key = "crf", .initial = "540", .fallback = "540"},
    {.name = "mode_box", .kind = ControlKind::kCombo, .accessible = "Sideband",
     .tip = "The receiver's sideband: in LSB the audio runs down from the dial frequency, in USB "
            "up",
     .framed = true, .choices = "LSB|USB", .key = "mode", .initial = "LSB", .fallback = "LSB"},
    // Its tooltip says whether the value is used, and why not.
    {.name = "ppm_input", .kind = ControlKind::kField, .caption = "Clock (ppm):",
     .accessible = "Sound card clock error in ppm", .width = 60, .gap = 20, .key = "clock_ppm",
     .initial = "0", .fallback = "0"},
    {.name = "cal_btn", .kind = ControlKind::kButton, .caption = "Calibrate",
     .accessible = "Calibrate clock",
     .tip = "Set the clock error from the strongest peak in view and its true frequency in Hz, "
            "which you give",
     .width = 70, .joined = true},
}};

// How the trace and its peaks are shown, and how many spectra are averaged.
inline constexpr std::array<ControlSpec, 11> kDisplayControls{{
    {.name = "y_min_input", .kind = ControlKind::kField, .caption = "Y:",
     .accessible = "Lowest level shown in dB",
     .tip = "Lowest level shown, in dB, while Auto is off", .width = 45, .initial = "-120"},
    {.name = "y_max_input", .kind = ControlKind::kField, .accessible = "Highest level shown in dB",
     .tip = "Highest level shown, in dB, while Auto is off", .width = 45, .joined = true,
     .initial = "0"},
    {.name = "auto_y_cb", .kind = ControlKind::kCheck, .caption = "Auto", .accessible = "Automatic Y range",
     .tip = "Fit the levels to the view on every refresh: 5 dB below its lowest point to 20 dB "
            "above its highest",
     .joined = true, .key = "auto_y", .initial = "false", .fallback = "false"},
    {.name = "vert_labels_cb", .kind = ControlKind::kCheck, .caption = "Vertical Labels",
     .accessible = "Vertical labels",
     .tip = "Write the peak labels upwards, so that close peaks keep apart", .gap = 10,
     .key = "vert_labels", .initial = "false", .fallback = "false"},
    {.name = "exact_cb", .kind = ControlKind::kCheck, .caption = "Exact", .accessible = "Exact peaks",
     .tip = "Place each peak from the Hann window's own shape instead of a parabola, and give its "
            "level as if it sat on a bin centre. The delta line then pairs each peak only with "
            "one of the frozen trace's own listed peaks within 2 bins.",
     .gap = 10, .joined = true, .key = "exact_peaks", .initial = "false", .fallback = "false"},
    {.name = "num_peaks_slider", .kind = ControlKind::kSlider, .caption = "Peaks:",
     .accessible = "Number of peaks",
     .tip = "How many of the loudest peaks in the view to label and list, 1 to 30", .width = 100,
     .gap = 10, .joined = true, .key = "num_peaks", .initial = "10", .fallback = "10", .lo = 1,
     .hi = 30},
    {.name = "peak_val_label", .kind = ControlKind::kReadout, .tip = "Peaks labelled and listed",
     .joined = true},
    {.name = "avg_slider", .kind = ControlKind::kSlider, .caption = "Avg:", .accessible = "Spectra averaged",
     .tip = "How many spectra to average, 1 to 100: more gives a steadier trace that follows "
            "changes more slowly",
     .width = 100, .gap = 10, .key = "avg_val", .initial = "10", .fallback = "10", .lo = 1,
     .hi = 100},
    {.name = "avg_val_label", .kind = ControlKind::kReadout, .tip = "Spectra to average", .joined = true},
    {.name = "active_avg_label", .kind = ControlKind::kReadout, .caption = "(Buf: 0)",
     .tip = "Spectra in the average now", .joined = true},
    // Stored by the window with the height it shares with the plot.
    {.name = "waterfall_cb", .kind = ControlKind::kCheck, .caption = "Waterfall",
     .accessible = "Waterfall",
     .tip = "Show a waterfall under the spectrum: one row per new spectrum, the newest at the top, "
            "dark at the lowest level shown to bright at the highest, with UTC times",
     .gap = 10, .initial = "false"},
}};

// What is done with the trace, and the About box.
inline constexpr std::array<ControlSpec, 5> kActionControls{{
    {.name = "freeze_btn", .kind = ControlKind::kButton, .caption = "Freeze", .accessible = "Freeze",
     .tip = "Keep the trace on screen as a dashed red reference to compare with", .keys = "F",
     .width = 60},
    {.name = "clear_btn", .kind = ControlKind::kButton, .caption = "Clear", .accessible = "Clear reference",
     .tip = "Remove the reference trace", .keys = "Shift+F", .width = 50, .joined = true},
    {.name = "log_btn", .kind = ControlKind::kToggle, .caption = "Log", .accessible = "Measurement run",
     .tip = "Start or end a measurement run: logs the listed peaks of every new spectrum to a CSV "
            "file in Documents/Quenlit and tracks the loudest one",
     .width = 50, .joined = true},
    // Stored by the window, and only while on.
    {.name = "record_cb", .kind = ControlKind::kCheck, .caption = "Record audio",
     .accessible = "Record audio",
     .tip = "While a measurement run is active, also record the analysed samples losslessly "
            "beside its CSV file: FLAC 24-bit, or 32-bit float WAV where the input has more "
            "than 24 bits",
     .joined = true},
    {.name = "about_btn", .kind = ControlKind::kButton, .caption = "About", .accessible = "About",
     .tip = "Version, licence and the libraries in use", .width = 50, .joined = true},
}};

// The status lines and plots below the controls, made by the window and the
// rooms it draws with.
inline constexpr std::array<ControlSpec, 8> kStatusControls{{
    {.name = "peak_label", .kind = ControlKind::kStatus,
     .tip = "The loudest peaks in the view, loudest first, to the decimals the bin width allows; "
            "select text to copy it"},
    {.name = "delta_label", .kind = ControlKind::kStatus,
     .tip = "Each listed peak against the nearest peak of the reference: frequency and level "
            "differences"},
    {.name = "plot_widget", .kind = ControlKind::kStatus, .accessible = "Spectrum"},
    {.name = "waterfall_widget", .kind = ControlKind::kStatus, .accessible = "Waterfall",
     .tip = "The spectra over time, the newest at the top, on the spectrum's frequency axis; "
            "the times on the left are UTC"},
    {.name = "track_label", .kind = ControlKind::kStatus,
     .tip = "The measurement run's loudest peak: readings counted, last, mean, standard deviation "
            "and drift per minute in the axis unit, and the file it logs to"},
    {.name = "track_plot", .kind = ControlKind::kStatus, .accessible = "Frequency over time",
     .tip = "The loudest peak's frequency against the run's elapsed seconds, with its running "
            "mean"},
    {.name = "tracks_table", .kind = ControlKind::kStatus, .accessible = "Tracks",
     .tip = "The pinned carriers: last reading, level, count, mean, standard deviation, standard "
            "error and drift per minute in the axis unit, missed readings, and each unknown's "
            "difference to the reference; type the reference's true frequency under True for the "
            "corrected unknowns. Pin from the plot's menu, Ctrl+click (unknown) or "
            "Ctrl+Shift+click (reference)"},
    {.name = "allan_plot", .kind = ControlKind::kStatus, .accessible = "Allan deviation",
     .tip = "The selected track's overlapping Allan deviation of its fractional frequency (solid) "
            "and of its difference to the reference (dashed), against tau in seconds"},
}};

// Every table, in the order the controls are built, read and stored.
inline constexpr std::array<std::span<const ControlSpec>, 5> kControlTables{
    kInputControls, kWindowControls, kDisplayControls, kActionControls, kStatusControls};

// The row of `name`; stops the program for an unknown one.
const ControlSpec& control_spec(const char* name);

QString ui_text(const char* latin1);

// The tooltip of a row: its text, with its shortcut in the platform's words.
QString control_tip(const ControlSpec& desc);
QString control_tip(const char* name);

}  // namespace quenlit
