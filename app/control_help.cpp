/*
 * Holds the help texts of the window's controls in one table and puts them on the live widgets. A
 * row finds its widget by object name and its caption label by the label's exact text, and a row
 * that finds nothing is passed over without a message. The widgets must therefore exist, with
 * their names and captions set, before the table is applied. A single tooltip can also be looked
 * up by name, without any widget.
 */
#include "app/control_help.h"

#include <QKeySequence>
#include <QLabel>
#include <QWidget>
#include <string_view>

namespace quenlit {

// The size is part of the type here and in the header, so both change when a row is added or
// removed. One row too many does not compile; one too few does, but leaves an entry with a null
// object name, from which control_tip would build a string_view. A caption must match its label to
// the character, colon included, or the label gets no buddy.
const std::array<ControlHelp, 32> kControlHelp{{
    {"device_box", "Device:", "Input device",
     "The audio input to analyse, captured in mono at the device's own rate"},
    {"res_label", nullptr, nullptr,
     "Frame length in samples, bin width in Hz and the time one frame takes to capture, in s"},
    {"fft_slider", nullptr, "Frame length",
     "Frame length, 2^10 (1,024) to 2^21 (2,097,152) samples: longer frames give finer bins and "
     "take longer to fill"},
    {"prog_bar", nullptr, "Frame progress",
     "How much of the current frame is captured; it moves for frames of 1.5 s or more"},
    {"center_input", "Center (Hz):", "Center frequency in Hz",
     "Audio frequency in Hz at the middle of the view; in RF mode, the audio frequency at which "
     "the receiver's Current kHz appears"},
    {"span_input", "+/-:", "Half-width in Hz",
     "Half-width of the view in Hz, also in RF mode: the view runs from the center minus this to "
     "the center plus this"},
    {"rf_check", nullptr, "RF calibration",
     "Label the axis in kHz of the radio frequency that a receiver in LSB or USB turned into this "
     "audio, corrected by a calibration"},
    {"nrf_input", "Nominal (kHz):", "Nominal frequency in kHz",
     "The true frequency of a reference signal, in kHz"},
    {"drf_input", "Deviated (kHz):", "Deviated frequency in kHz",
     "The frequency, in kHz, at which the receiver shows that reference signal"},
    {"crf_input", "Current (kHz):", "Current frequency in kHz",
     "The receiver's dial frequency now, in kHz: the middle of the RF view"},
    {"mode_box", nullptr, "Sideband",
     "The receiver's sideband: in LSB the audio runs down from the dial frequency, in USB up"},
    // Its tooltip says whether the value is used, and why not.
    {"ppm_input", "Clock (ppm):", "Sound card clock error in ppm", nullptr},
    {"cal_btn", nullptr, "Calibrate clock",
     "Set the clock error from the strongest peak in view and its true frequency in Hz, which you "
     "give"},
    {"y_min_input", "Y:", "Lowest level shown in dB",
     "Lowest level shown, in dB, while Auto is off"},
    {"y_max_input", nullptr, "Highest level shown in dB",
     "Highest level shown, in dB, while Auto is off"},
    {"auto_y_cb", nullptr, "Automatic Y range",
     "Fit the levels to the view on every refresh: 5 dB below its lowest point to 20 dB above its "
     "highest"},
    {"vert_labels_cb", nullptr, "Vertical labels",
     "Write the peak labels upwards, so that close peaks keep apart"},
    // Its tooltip is set where the box is made.
    {"exact_cb", nullptr, "Exact peaks", nullptr},
    {"num_peaks_slider", "Peaks:", "Number of peaks",
     "How many of the loudest peaks in the view to label and list, 1 to 30"},
    {"peak_val_label", nullptr, nullptr, "Peaks labelled and listed"},
    {"avg_slider", "Avg:", "Spectra averaged",
     "How many spectra to average, 1 to 100: more gives a steadier trace that follows changes more "
     "slowly"},
    {"avg_val_label", nullptr, nullptr, "Spectra to average"},
    {"active_avg_label", nullptr, nullptr, "Spectra in the average now"},
    {"freeze_btn", nullptr, "Freeze",
     "Keep the trace on screen as a dashed red reference to compare with", "F"},
    {"clear_btn", nullptr, "Clear reference", "Remove the reference trace", "Shift+F"},
    {"log_btn", nullptr, "Measurement run",
     "Start or end a measurement run: logs the listed peaks of every new spectrum to a CSV file in "
     "Documents/Quenlit and tracks the loudest one"},
    {"about_btn", nullptr, "About", "Version, licence and the libraries in use"},
    {"peak_label", nullptr, nullptr,
     "The loudest peaks in the view, loudest first, to the decimals the bin width allows; select "
     "text to copy it"},
    {"delta_label", nullptr, nullptr,
     "Each listed peak against the nearest peak of the reference: frequency and level differences"},
    {"plot_widget", nullptr, "Spectrum", nullptr},
    {"track_label", nullptr, nullptr,
     "The measurement run's loudest peak: readings counted, last, mean, standard deviation and "
     "drift per minute in the axis unit, and the file it logs to"},
    {"track_plot", nullptr, "Frequency over time",
     "The loudest peak's frequency against the run's elapsed seconds, with its running mean"},
}};

QString control_tip(const char* control) {
  for (const ControlHelp& h : kControlHelp) {
    // string_view compares the characters, where == on two char pointers would compare addresses.
    // A row without a tip, such as ppm_input, gives the same empty result as a name not in the
    // table.
    if (std::string_view(h.control) == control && h.tip) return QString::fromUtf8(h.tip);
  }
  return {};
}

void apply_control_help(QWidget& window) {
  // Gathered once, since each row with a caption goes through the labels again.
  const QList<QLabel*> labels = window.findChildren<QLabel*>();
  for (const ControlHelp& h : kControlHelp) {
    // Searches all levels below the window, so it does not matter which panel or frame holds the
    // control.
    auto* control = window.findChild<QWidget*>(QString::fromLatin1(h.control));
    if (!control) continue;
    // Without a tip the control's own tooltip stays as it is, which is why this does not set an
    // empty one.
    if (h.tip) {
      QString tip = QString::fromUtf8(h.tip);
      if (h.keys) {
        // The table has the portable form and the user sees the platform's: the tip for clear_btn
        // ends in "(Shift+F)" on Windows, and in the key symbols on macOS.
        tip += QStringLiteral(" (%1)").arg(
            QKeySequence(QString::fromLatin1(h.keys)).toString(QKeySequence::NativeText));
      }
      control->setToolTip(tip);
    }
    if (h.name) control->setAccessibleName(QString::fromUtf8(h.name));
    if (h.caption) {
      for (QLabel* label : labels) {
        // The loop does not stop at the first match: any label with this text gets the control as
        // its buddy, so a caption should stand only once in the window.
        if (label->text() == QLatin1String(h.caption)) label->setBuddy(control);
      }
    }
  }
}

}  // namespace quenlit
