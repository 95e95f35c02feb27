// The sound card's clock correction: reading the field, what it does to the
// frequencies shown, and Calibrate's arithmetic.
#include "analysis/clock.h"
#include "analysis/number.h"
#include "analysis/peaks.h"
#include "analysis/rf_axis.h"
#include "app/texts.h"
#include "trace/refresh.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenlit {
namespace {

// A "Clock (ppm):" text as the window uses it: the value, and when it is
// ignored the tooltip that says why.
struct ClockShown {
  double ppm = 0.0;
  std::optional<std::string> ignored;
};
ClockShown shown_clock(std::string_view text) {
  const auto r = read_clock_ppm(text);
  if (r) return {*r, std::nullopt};
  return {0.0, clock_ignored_text(r.error())};
}

// Calibrate as the window shows it: the field's new text, or the message.
struct CalibrationShown {
  std::optional<std::string> ppm_text;
  std::string error;
};
CalibrationShown calibrate(std::optional<double> measured_hz, std::string_view true_hz) {
  const auto r = calibrate_ppm(measured_hz, true_hz);
  if (r) return {*r, {}};
  return {std::nullopt, calibration_error_text(r.error())};
}

TEST(ClockPpm, ReadsTheFieldAndIgnoresWhatItCannotUse) {
  const struct {
    const char* text;
    double ppm;
    const char* ignored;  // a word of the reason, or nullptr when used
  } cases[] = {
      {"", 0.0, nullptr},
      {"0", 0.0, nullptr},
      {"50", 50.0, nullptr},
      {" -12.5 ", -12.5, nullptr},
      {"1e3", 1000.0, nullptr},  // the limits themselves are used
      {"-1000", -1000.0, nullptr},
      {"1000.0001", 0.0, "beyond"},
      {"-1e4", 0.0, "beyond"},
      {"abc", 0.0, "not a number"},
      {"1,5", 0.0, "not a number"},
      {"inf", 0.0, "not a number"},
      {"1e309", 0.0, "beyond"},  // a number, too large for a double
      {"-1e999", 0.0, "beyond"},
      {"1e", 0.0, "not a number"},
      {" ", 0.0, "not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    const ClockShown clock = shown_clock(c.text);
    EXPECT_EQ(clock.ppm, c.ppm);
    if (c.ignored) {
      ASSERT_TRUE(clock.ignored);
      EXPECT_NE(clock.ignored->find("0 ppm used"), std::string::npos) << *clock.ignored;
      EXPECT_NE(clock.ignored->find(c.ignored), std::string::npos) << *clock.ignored;
    } else {
      EXPECT_FALSE(clock.ignored) << *clock.ignored;
    }
  }
}

// From the field to the text of a peak on the bin it sits on, through the
// axis the view draws: audio Hz, and RF kHz in both sidebands (Nominal =
// Deviated, Current 540 kHz on the centre 1000 Hz). Bin 5461 of 2^18 at
// 48 kHz is 999.93896484375 Hz.
TEST(ClockPpm, ScalesEveryFrequencyShown) {
  constexpr int kFs = 48000, kN = 262144, kBin = 5461;
  const struct {
    const char* ppm;
    const char* mode;  // "" for audio
    const char* shown;
  } cases[] = {
      {"0", "", "999.939"},
      {"", "", "999.939"},
      {"61.1", "", "1000.000"},
      {"-50", "", "999.889"},
      {"1000", "", "1000.939"},
      {"1000.0001", "", "999.939"},  // ignored
      {"abc", "", "999.939"},
      {"0", "USB", "539.999939"},
      {"61.1", "USB", "540.000000"},
      {"1000", "USB", "540.000939"},
      {"0", "LSB", "540.000061"},
      {"61.1", "LSB", "540.000000"},
      {"1000", "LSB", "539.999061"},
  };
  for (const auto& c : cases) {
    const std::string mode = c.mode;
    SCOPED_TRACE(std::string(c.ppm) + " ppm " + mode);
    const bool rf = !mode.empty();
    const RfMapping map = rf_mapping(RfFields{"5000", "5000", "540", "1000", mode});
    const std::vector<double> x =
        plot_axis(bin_frequencies(kFs, kN, clock_factor(read_clock_ppm(c.ppm).value_or(0.0))), axis_unit(rf), map);
    // The lower sideband's axis is reversed.
    const double at = x[rf && map.flipped ? x.size() - 1 - kBin : kBin];
    const AxisUnit unit = axis_unit(rf);
    const auto text = peak_text(at, label_precision(static_cast<double>(kFs) / kN, unit), unit, "540");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->status, c.shown);
  }
}

TEST(ClockPpm, NoCorrectionLeavesTheBinsAsTheyWere) {
  EXPECT_EQ(clock_factor(read_clock_ppm("0").value_or(0.0)), 1.0);
  EXPECT_EQ(bin_frequencies(44100, 1024, clock_factor(0.0)), bin_frequencies(44100, 1024));
}

TEST(Calibrate, GivesTheErrorThatMakesThePeakReadTrue) {
  const struct {
    double measured;
    const char* answer;
    const char* ppm;
  } cases[] = {
      {999.95, "1000", "50.0025"},
      {1000.05, "1000", "-49.9975"},
      {1000.0, "1000", "0.0000"},
      {1000.0000000001, "1000", "0.0000"},  // never "-0.0000"
      {500.0, " 500.5 ", "1000.0000"},       // the limit itself, as written
      {4999.75001249937, "5e3", "50.0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.measured) + " '" + c.answer + "'");
    const CalibrationShown r = calibrate(c.measured, c.answer);
    ASSERT_TRUE(r.ppm_text) << r.error;
    EXPECT_EQ(*r.ppm_text, c.ppm);
    // The field then makes the peak read its true frequency, but for the
    // four decimals of ppm.
    const double truth = *read_number(c.answer);
    const double shown = c.measured * clock_factor(read_clock_ppm(*r.ppm_text).value_or(0.0));
    EXPECT_NEAR(shown, truth, truth * 0.5e-4 * 1e-6);
  }
}

TEST(Calibrate, SaysWhyItCannot) {
  const struct {
    std::optional<double> measured;
    const char* answer;
    const char* why;  // a part of the message
  } cases[] = {
      {std::nullopt, "1000", "No peak in view"},
      {0.0, "1000", "No peak in view"},
      {1000.0, "abc", "\"abc\" is not a frequency"},
      {1000.0, "", "\"\" is not a frequency"},
      {1000.0, "1,5", "\"1,5\" is not a frequency"},
      {1000.0, "0", "above 0 Hz"},
      {1000.0, "-1000", "above 0 Hz"},
      {500.0, "500.50001", "beyond ±1000 ppm (1000.0200 ppm)"},
      {1000.0, "1e6", "beyond ±1000 ppm (999000000.0000 ppm)"},
      {1000.0, "998.9", "beyond ±1000 ppm (-1100.0000 ppm)"},
      {1e-300, "1e300", "beyond ±1000 ppm:"},  // not a number of ppm at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.answer + "'");
    const CalibrationShown r = calibrate(c.measured, c.answer);
    EXPECT_FALSE(r.ppm_text);
    EXPECT_NE(r.error.find(c.why), std::string::npos) << r.error;
  }
}

// The answer is quoted in a message box: a long one (a line edit takes 32767
// characters) is cut to its start, never inside a UTF-8 sequence.
TEST(Calibrate, QuotesALongAnswerCut) {
  const std::string start(kEchoLimit, 'x');
  const CalibrationShown plain = calibrate(1000.0, std::string(32767, 'x'));
  EXPECT_EQ(plain.error, "\"" + start +
                             "...\" is not a frequency: type the tone's true frequency in Hz, for "
                             "example 1000.");
  // "é" is two bytes; one of them would be cut.
  const std::string accented = std::string(kEchoLimit - 1, 'x') + "\xC3\xA9" + "tail";
  EXPECT_EQ(calibrate(1000.0, accented).error.substr(0, kEchoLimit + 3),
            "\"" + std::string(kEchoLimit - 1, 'x') + "...");
  const std::string fits(kEchoLimit, 'y');
  EXPECT_EQ(calibrate(1000.0, fits).error.substr(0, kEchoLimit + 3), "\"" + fits + "\" ");
}

}  // namespace
}  // namespace quenlit
