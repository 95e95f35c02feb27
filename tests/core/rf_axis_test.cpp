/*
 * Checks how the text fields of a radio setup become a linear map from audio hertz to radio
 * kilohertz, and how that map is applied. rf_mapping reduces the fields to a base, a direction and
 * a fallback flag; apply_rf_mapping then adds or subtracts audio / 1000, and audio_hz_at goes the
 * other way. If the fields cannot be used, the map falls back to plain audio kilohertz. Some tests
 * demand equality to the last bit, so the order of the arithmetic is part of what is tested.
 */
#include "analysis/rf_axis.h"
#include "support/reference_impl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenlit {
namespace {

using testing::RfAxis;
using testing::rf_axis_khz;

// The mode comes before the center so that the center can have a default, while RfFields takes
// them the other way round. offset_hz is not set here; tests that need it assign it afterwards.
RfFields fields(std::string_view nominal, std::string_view deviated, std::string_view current,
                std::string_view mode, std::string_view center = "500") {
  return RfFields{nominal, deviated, current, center, mode};
}

// For 5000.05 against 5000 at 540 kHz the correction is 5000.05 / 5000 * 540 - 540 = 0.0054 kHz.
// In LSB the base is 540 + 0.5 - 0.0054 = 540.4946, and 500 Hz of audio takes it down to 539.9946.
TEST(RfMapping, MapsAudioToRadioFrequency) {
  const struct {
    const char* nominal;
    const char* deviated;
    const char* current;
    const char* mode;
    double audio_hz;
    double khz;
    bool flipped;
  } cases[] = {
      {"5000", "5000", "540", "LSB", 500.0, 540.0, true},
      {"5000", "5000", "540", "LSB", 1500.0, 539.0, true},
      {"5000", "5000", "540", "USB", 1500.0, 541.0, false},
      {"5000", "5000.05", "540", "LSB", 500.0, 539.9946, true},
      {"5000", "5000.05", "540", "USB", 600.0, 540.0946, false},
      {"5000", "5000", "540", "usb", 1500.0, 539.0, true},  // only "USB" is upper
      {"5000", "5000", "540", "Usb", 1500.0, 539.0, true},
      {"5000", "5000", "540", "USB ", 1500.0, 539.0, true},
      {"5000", "5000", "540", "", 1500.0, 539.0, true},
      {" 5e3 ", "+5000", "540.", "USB", 0.0, 539.5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.deviated) + " " + c.mode + " " + std::to_string(c.audio_hz));
    const RfMapping map = rf_mapping(fields(c.nominal, c.deviated, c.current, c.mode));
    EXPECT_FALSE(map.fallback);
    EXPECT_EQ(map.flipped, c.flipped);
    double khz = 0.0;
    apply_rf_mapping(map, &c.audio_hz, 1, &khz);
    EXPECT_NEAR(khz, c.khz, 1e-9);
  }
}

// The center is the audio frequency that lands on the current frequency. With 1000 in LSB the base
// is 541, so 1500 Hz maps to 539.5. Only an empty field means 500; a blank one leads to the
// fallback.
TEST(RfMapping, CenterDefaultsTo500AndShiftsTheBase) {
  const double audio = 1500.0;
  const struct {
    const char* center;
    const char* mode;
    double khz;
  } cases[] = {
      {"", "LSB", 539.0},
      {"1000", "LSB", 539.5},
      {"1000", "USB", 540.5},
      {"0", "USB", 541.5},
  };
  for (const auto& c : cases) {
    const RfMapping map = rf_mapping(fields("5000", "5000", "540", c.mode, c.center));
    double khz = 0.0;
    apply_rf_mapping(map, &audio, 1, &khz);
    EXPECT_NEAR(khz, c.khz, 1e-9) << '"' << c.center << "\" " << c.mode;
  }
}

TEST(RfMapping, FollowsTheLeftToRightArithmetic) {
  // The axis and the peak labels must agree to the last bit with the sums done
  // in this order; these fields were picked so that any regrouping of the
  // formula, or f * 0.001 for f / 1000, changes the result.
  const double nrf = 5000.0, drf = 4992.32, crf = 16367.6, center = 691.0;
  // About -25.14 kHz: the deviated value is below the nominal one, so subtracting it raises the
  // base.
  const double off = drf / nrf * crf - crf;
  const double audio[] = {9.0, 2345.678};

  const RfMapping lower = rf_mapping(fields("5000", "4992.32", "16367.6", "LSB", "691"));
  const RfMapping upper = rf_mapping(fields("5000", "4992.32", "16367.6", "USB", "691"));
  // The sidebands differ in the sign of the center here and in the sign of the audio term below.
  EXPECT_EQ(lower.base_khz, crf + center / 1000 - off);
  EXPECT_EQ(upper.base_khz, crf - center / 1000 - off);

  double out[2];
  apply_rf_mapping(lower, audio, 2, out);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(out[i], lower.base_khz - audio[i] / 1000);
  apply_rf_mapping(upper, audio, 2, out);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(out[i], upper.base_khz + audio[i] / 1000);
}

// The offset is the part of the error that does not scale: it moves the
// whole axis by itself, in either sideband, and "0" or nothing changes no bit.
TEST(RfMapping, OffsetIsCorrectedBesideTheScale) {
  const RfFields plain = fields("5000", "5000.05", "540", "USB");
  const double base = rf_mapping(plain).base_khz;
  for (const char* zero : {"", "0", "-0", " 0.0 "}) {
    RfFields f = plain;
    f.offset_hz = zero;
    EXPECT_EQ(rf_mapping(f).base_khz, base) << '"' << zero << '"';
  }
  for (const char* mode : {"USB", "LSB"}) {
    RfFields f = fields("5000", "5000.05", "540", mode);
    const double without = rf_mapping(f).base_khz;
    f.offset_hz = "250";
    // 250 Hz lowers the base by 0.25 kHz in both modes; the tolerance leaves room for the rounding
    // of the extra term.
    EXPECT_NEAR(rf_mapping(f).base_khz, without - 0.25, 1e-12) << mode;
  }
  RfFields bad = plain;
  bad.offset_hz = "12 Hz";
  // An offset that cannot be read discards the whole mapping, not just the offset.
  EXPECT_TRUE(rf_mapping(bad).fallback);
}

// A fallback map has base 0 and is not flipped, so applying it gives exactly audio / 1000, even
// where the mode is LSB. In the last row 1e300 / 1e-300 exceeds the range of a double, so readable
// fields alone are not enough.
TEST(RfMapping, FallsBackToAudioKilohertz) {
  const struct {
    const char* why;
    RfFields fields;
  } cases[] = {
      {"empty nominal", fields("", "5000", "540", "LSB")},
      {"empty deviated", fields("5000", "", "540", "LSB")},
      {"empty current", fields("5000", "5000", "", "USB")},
      {"blank current", fields("5000", "5000", " ", "USB")},
      {"zero nominal", fields("0", "5000", "540", "LSB")},
      {"negative zero nominal", fields("-0.0", "5000", "540", "LSB")},
      {"unreadable nominal", fields("abc", "5000", "540", "LSB")},
      {"unreadable deviated", fields("5000", "abc", "540", "LSB")},
      {"unreadable current", fields("5000", "5000", "abc", "LSB")},
      {"unreadable center", fields("5000", "5000", "540", "LSB", "x")},
      {"blank center", fields("5000", "5000", "540", "LSB", " ")},
      {"decimal comma", fields("5000", "5000", "540,5", "LSB")},
      {"offset overflows", fields("1e-300", "1e300", "540", "USB")},
  };
  const std::vector<double> audio = {0.0, 1.0, 9.0, 333.0, 1500.0, 23999.9};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const RfMapping map = rf_mapping(c.fields);
    EXPECT_TRUE(map.fallback);
    EXPECT_FALSE(map.flipped);
    EXPECT_EQ(map.base_khz, 0.0);
    const RfAxis axis = rf_axis_khz(audio, c.fields);
    EXPECT_FALSE(axis.flipped);
    ASSERT_EQ(axis.values.size(), audio.size());
    for (std::size_t i = 0; i < audio.size(); ++i) EXPECT_EQ(axis.values[i], audio[i] / 1000);
  }
}

TEST(RfAxis, BuildsOneValuePerBinAndReportsTheDirection) {
  const std::vector<double> audio = {0.0, 500.0, 1000.0, 1500.0};

  // Values stay in bin order, so in LSB they fall from 540.5 to 539.0, and flipped tells the
  // caller that the axis runs downwards.
  const RfAxis lower = rf_axis_khz(audio, fields("5000", "5000", "540", "LSB"));
  EXPECT_TRUE(lower.flipped);
  ASSERT_EQ(lower.values.size(), audio.size());
  for (std::size_t i = 0; i < audio.size(); ++i)
    EXPECT_NEAR(lower.values[i], 540.5 - audio[i] / 1000, 1e-12);

  const RfAxis upper = rf_axis_khz(audio, fields("5000", "5000", "540", "USB"));
  EXPECT_FALSE(upper.flipped);
  for (std::size_t i = 0; i < audio.size(); ++i)
    EXPECT_NEAR(upper.values[i], 539.5 + audio[i] / 1000, 1e-12);

  EXPECT_TRUE(rf_axis_khz({}, fields("5000", "5000", "540", "LSB")).values.empty());
}

// Calibrate takes a peak on the RF axis back to the audio frequency it was.
TEST(RfMapping, LeadsBackToTheAudioFrequency) {
  for (const char* mode : {"LSB", "USB"}) {
    // Each mode is tried with a real mapping and with the fallback, which empty fields produce.
    for (const RfMapping& map :
         {rf_mapping(fields("5000", "5000.05", "540", mode)), rf_mapping(fields("", "", "", mode))}) {
      SCOPED_TRACE(std::string(mode) + (map.fallback ? " fallback" : ""));
      for (const double hz : {0.0, 999.93896484375, 15000.25}) {
        double khz = 0.0;
        apply_rf_mapping(map, &hz, 1, &khz);
        // Near 540 kHz neighbouring doubles are about 1.1e-13 kHz apart, or 1.1e-10 Hz, so the way
        // there and back cannot be exact; 1e-9 Hz allows for a few such steps.
        EXPECT_NEAR(audio_hz_at(map, khz), hz, 1e-9);
      }
    }
  }
}

}  // namespace
}  // namespace quenlit
