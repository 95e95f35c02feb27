#include "analysis/cal_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/rf_axis.h"

namespace quenlit {
namespace {

// One reference reading: a scale error alone, the correction of the Nominal
// and Deviated fields typed by hand.
TEST(CalFit, OnePointIsTheNominalAndDeviatedCorrection) {
  const std::vector<CalPoint> points{{10'000'000.0, 10'000'012.0}};
  const auto fit = fit_calibration(points);
  ASSERT_TRUE(fit);
  EXPECT_FALSE(fit->has_offset);
  EXPECT_DOUBLE_EQ(fit->scale_ppm(), 1.2);
  EXPECT_EQ(fit->offset_hz, 0.0);
  EXPECT_FALSE(fit->scale_se);
  EXPECT_FALSE(fit->offset_se_hz);
  ASSERT_EQ(fit->residuals_hz.size(), 1u);
  EXPECT_NEAR(fit->residuals_hz[0], 0.0, 1e-9);
  EXPECT_EQ(fit_fields(*fit, points), (CalFields{"10000", "10000.012", "0"}));

  // The axis then reads the carrier at its true frequency from anywhere on the dial.
  const CalFields f = fit_fields(*fit, points);
  const RfMapping map =
      rf_mapping(RfFields{f.nominal_khz, f.deviated_khz, "10000.512", "500", "USB", f.offset_hz});
  const double audio = 500.0;
  double khz = 0.0;
  apply_rf_mapping(map, &audio, 1, &khz);
  EXPECT_NEAR(khz * 1000.0, 10'000'512.0 - 1.2e-6 * 10'000'512.0, 1e-6);
}

// Two carriers: the line through both, with nothing left to estimate its
// errors from.
TEST(CalFit, TwoPointsGiveTheLineThroughThem) {
  // Errors of +5 Hz at 5 MHz and +11 Hz at 10 MHz: 1.2 ppm and -1 Hz.
  const std::vector<CalPoint> points{{5e6, 5e6 + 5.0}, {10e6, 10e6 + 11.0}};
  const auto fit = fit_calibration(points);
  ASSERT_TRUE(fit);
  EXPECT_TRUE(fit->has_offset);
  EXPECT_NEAR(fit->scale_ppm(), 1.2, 1e-9);
  EXPECT_NEAR(fit->offset_hz, -1.0, 1e-7);
  EXPECT_FALSE(fit->scale_se);
  EXPECT_FALSE(fit->offset_se_hz);
  for (double r : fit->residuals_hz) EXPECT_NEAR(r, 0.0, 1e-7);

  const CalFields f = fit_fields(*fit, points);
  EXPECT_EQ(f.nominal_khz, "7500");
  EXPECT_EQ(f.offset_hz, "-1");
  // Applied, the axis is right at both carriers, whatever the dial.
  for (const CalPoint& p : points) {
    const std::string current = khz_text(p.read_hz);  // the carrier at the centre, 500 Hz
    const RfMapping map =
        rf_mapping(RfFields{f.nominal_khz, f.deviated_khz, current, "500", "USB", f.offset_hz});
    const double audio = 500.0;
    double khz = 0.0;
    apply_rf_mapping(map, &audio, 1, &khz);
    EXPECT_NEAR(khz * 1000.0, p.true_hz, 1e-3) << p.true_hz;
  }
}

// Worked by hand: x = 2.5, 5, 10, 15 MHz; errors 3.9, 6.8, 13.1, 19.4 Hz.
// Mean x 8.125 MHz, mean error 10.8 Hz, Sxx 92.1875e12 Hz^2, Sxe 1.1475e8
// Hz^2: the scale is Sxe/Sxx = 1.2447458 ppm and the offset 10.8 - 1.2447458e-6
// * 8.125e6 = 0.6864407 Hz. Residuals 0.1016949, -0.1101695, -0.0338983,
// 0.0423729 Hz; RSS 0.0254237, s^2 = RSS/2; se(scale) = sqrt(s^2/Sxx) =
// 0.0117427 ppm and se(offset) = sqrt(s^2 (1/4 + mean x^2/Sxx)) = 0.1108195 Hz.
TEST(CalFit, ThreeOrMorePointsGiveStandardErrors) {
  const std::vector<CalPoint> points{
      {2.5e6, 2.5e6 + 3.9}, {5e6, 5e6 + 6.8}, {10e6, 10e6 + 13.1}, {15e6, 15e6 + 19.4}};
  const auto fit = fit_calibration(points);
  ASSERT_TRUE(fit);
  EXPECT_NEAR(fit->scale_ppm(), 1.2447458, 1e-6);
  EXPECT_NEAR(fit->offset_hz, 0.6864407, 1e-6);
  ASSERT_TRUE(fit->scale_se && fit->offset_se_hz);
  EXPECT_NEAR(*fit->scale_se * 1e6, 0.0117427, 1e-6);
  EXPECT_NEAR(*fit->offset_se_hz, 0.1108195, 1e-6);
  const double residuals[] = {0.1016949, -0.1101695, -0.0338983, 0.0423729};
  ASSERT_EQ(fit->residuals_hz.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(fit->residuals_hz[i], residuals[i], 1e-6) << i;
}

// An outlier stands out by its residual; without it the fit is the line of
// the others.
TEST(CalFit, RemovingAnOutlierRestoresTheLine) {
  // 0.8 ppm and +2 Hz exactly, and one reading 40 Hz off.
  std::vector<CalPoint> points;
  for (double mhz : {2.5, 5.0, 10.0, 15.0}) {
    const double x = mhz * 1e6;
    points.push_back({x, x + 2.0 + 0.8e-6 * x});
  }
  points.insert(points.begin() + 2, CalPoint{7.5e6, 7.5e6 + 2.0 + 6.0 + 40.0});
  const auto with = fit_calibration(points);
  ASSERT_TRUE(with);
  std::size_t worst = 0;
  for (std::size_t i = 1; i < with->residuals_hz.size(); ++i) {
    if (std::abs(with->residuals_hz[i]) > std::abs(with->residuals_hz[worst])) worst = i;
  }
  EXPECT_EQ(worst, 2u);
  EXPECT_GT(*with->scale_se * 1e6, 0.5);

  points.erase(points.begin() + 2);
  const auto without = fit_calibration(points);
  ASSERT_TRUE(without);
  EXPECT_NEAR(without->scale_ppm(), 0.8, 1e-9);
  EXPECT_NEAR(without->offset_hz, 2.0, 1e-6);
  EXPECT_NEAR(*without->scale_se, 0.0, 1e-12);
}

// Repeated readings of one carrier cannot place a line: a scale error alone,
// with its spread.
TEST(CalFit, PointsAtOneFrequencyFitAScaleAlone) {
  const std::vector<CalPoint> points{{10e6, 10e6 + 11.0}, {10e6, 10e6 + 13.0}};
  const auto fit = fit_calibration(points);
  ASSERT_TRUE(fit);
  EXPECT_FALSE(fit->has_offset);
  EXPECT_NEAR(fit->scale_ppm(), 1.2, 1e-9);
  ASSERT_TRUE(fit->scale_se);
  EXPECT_NEAR(*fit->scale_se * 1e6, std::sqrt(2.0 / 1.0 / 2e14) * 1e6, 1e-9);
  EXPECT_FALSE(fit->offset_se_hz);
}

TEST(CalFit, RefusesWhatIsNotAPoint) {
  EXPECT_FALSE(fit_calibration({}));
  EXPECT_FALSE(fit_calibration({{0.0, 10.0}}));
  EXPECT_FALSE(fit_calibration({{-5e6, 5e6}}));
  EXPECT_FALSE(fit_calibration({{5e6, NAN}}));
  EXPECT_FALSE(fit_calibration({{INFINITY, 5e6}}));
}

}  // namespace
}  // namespace quenlit
